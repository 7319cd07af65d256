# Copy of the acceptance record ex_d (tests/emafit/acceptance/ex_d.spc and ex_d.dat), with CSV YES added
I peaks.txt
STATION Example D - 40 systematic years
BEGYEAR 1961
ENDYEAR 2000
THRESHOLD 1961 2000 0 1e99
GENSKEW -0.1
SKEWSD 0.55
SKEWOPT GENERALIZED
CSV YES
