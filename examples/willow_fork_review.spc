# Willow Fork near Alder Springs, for review: the sheet to sign (SHEET YES writes
# willow_fork_review.sheet.pdf and .sheet.png), the 0.1- and 0.05-percent floods
# besides the standard ones, 90-percent confidence limits, and the station and
# generalized skews fitted beside the weighted one (COMPARE).
I willow_fork_peaks.txt
STATION Willow Fork near Alder Springs (synthetic example)
SITE 09999990
BEGYEAR 1921
ENDYEAR 2020
HISTPERIOD 100
THRESHOLD 1921 1950 15000 1e99
THRESHOLD 1951 2020 0 1e99
GENSKEW -0.10
SKEWSD 0.45
SKEWOPT WEIGHTED
LOTYPE MGBT
AEP 0.001 0.0005
CONFLEVEL 0.90
COMPARE STATION GENERALIZED
SHEET YES
PAPER LETTER
UNITS ft3/s
