T1JUNCTION: SAND AND FINE GRAVEL BED
T27 SIZE CLASSES 0.25-32 MM, YANG, 3 STREAM TUBES
T3BED TYPES 1-3 BY LINK, TRIBUTARY INFLOW AT NODES 3 AND 4
*  print level
PL  0.00
*  number of stream tubes
NT  3.00
*  sediment sub-steps per time step
SS  2.00
*  formula (1 YANG)  active-layer multiplier
FM  1.00   50.00
*  number of size classes
NF  7.00
*  size classes: lower and upper limit (mm)
SZ  0.25    0.50
SZ  0.50    1.00
SZ  1.00    2.00
SZ  2.00    4.00
SZ  4.00    8.00
SZ  8.00   16.00
SZ 16.00   32.00
*  bed gradations: type, fraction finer than each class limit
BG     1    0.00    0.08    0.30    0.55    0.75    0.88    0.96    1.00
BG     2    0.00    0.04    0.15    0.35    0.58    0.78    0.92    1.00
BG    -3    0.00    0.15    0.46    0.78    0.90    0.96    0.99    1.00
*  tributary gradations: node, type, fraction finer than each class limit
TG     3       1    0.00    0.12    0.40    0.65    0.82    0.93    0.98    1.00
TG    -4       1    0.00    0.25    0.60    0.85    0.94    0.98    1.00    1.00
*  sediment rating per link: QS = A*Q**B (t/d, Q in m3/s)
SR 1.000 1.5       1.200   0.000
SR 2.000 1.5       1.200   0.000
SR 3.000 2.4       1.200   0.000
