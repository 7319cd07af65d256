# Copy of the acceptance record ex_b (tests/emafit/acceptance/ex_b.spc and ex_b.dat), with CSV YES added
I peaks.txt
STATION Example B - historical period with threshold
BEGYEAR 1881
ENDYEAR 2000
THRESHOLD 1881 1920 9823 1e99
THRESHOLD 1921 2000 0 1e99
GENSKEW -0.1
SKEWSD 0.55
SKEWOPT WEIGHTED
CSV YES
