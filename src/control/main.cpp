// KAVELTON1_0: scour and deposition in networks of alluvial rivers and
// reservoirs. No arguments; run in the directory that holds "kavs.dat".
#include "control/kavelton.h"

int main() { return kav::KAVELTON1_0(); }
