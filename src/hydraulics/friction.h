// Friction updates of the network points after the hydraulics and after the
// sediment step (main program, by the friction switch IFFACT):
//   FRICT1  IFFACT = 1: FACT from an empirical flow-resistance relation in the
//           median grain size D50, the velocity and the discharge per unit
//           width, expressed as Manning n, Chezy C or Darcy f by IFRIC;
//   ROUGH1  IFFACT = 2 (Manning's law, sediment routing on): Manning's n from
//           the hydraulic radius and the roughness size DKS (the D84 of the
//           bed surface) by the Limerinos relation.
// Both visit every point of every link, skip a whole link whose discharge at
// its downstream end is below DRYQ, and leave FACT unchanged where the
// relation gives no value.
#pragma once

namespace kav {

void FRICT1();
void ROUGH1();

}  // namespace kav
