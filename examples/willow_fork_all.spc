# Willow Fork near Alder Springs, with every optional output: CSV, plot, JSON and the two tables.
# 70 years of gauged peaks (1951-2020) and a historical period from 1921 in which only floods above 15000 cfs are known.
I willow_fork_peaks.txt
STATION Willow Fork near Alder Springs (synthetic example)
BEGYEAR 1921
ENDYEAR 2020
HISTPERIOD 100
THRESHOLD 1921 1950 15000 1e99
THRESHOLD 1951 2020 0 1e99
GENSKEW -0.10
SKEWSD 0.45
SKEWOPT WEIGHTED
CSV YES
PLOT YES
JSON YES
TABLES YES
UNITS ft3/s
