// The shared state of a run: every table of every group, in one State that
// all routines reach through st(). The state is allocated as zero pages (the
// program starts from all-zero tables) and reset by allocating afresh, so each
// test starts from the same zero state as the program.
//
// Members keep the names of the tables; the groups are plain structs that
// State derives from, so a routine writes st().Y(I, L) as the tables are
// named. Values a routine keeps from one call to the next also live here.
#pragma once

#include <type_traits>

#include "common/capacities.h"
#include "common/table.h"

namespace kav {

// RUNPAR: run parameters, switches, print switches, tolerances, physical constants and unit
// factors; set by the run-control cards and the sediment input, then only read.
struct RUNPAR {
  // current print level of the profile and sediment routines (SEDROUT copies IPRSED into it)
  int IPRINT;
  // default active-layer multiplier (input value, 0 -> 50.0) given to every link whose ALTF is 0
  // (sediment control input, READSED)
  float tnalt;
  // number of stream tubes per section (sediment control input, READSED); tube tables hold 10, the
  // boundary table XTB 10 stations, so at most 9 tubes are allowed (error 39 outside 1..9)
  int nstube;
  int IFRIC;  // friction law 1 Manning, 2 Chezy, 3 Darcy (set from FRMETH; STEPMTD forces Manning)
  Text<8> FRMETH;  // friction-law word "MANNING ", "CHEZY   ", "DARCY   " (ROUGHNS compares it)
  float RATA;      // rating-curve coefficient of DSBC2 (Q = RATA*Y**RATB)
  float RATB;      // rating-curve exponent of DSBC2
  int MITHYD;      // maximum hydraulic iterations per step (printed "MITHYD=", <= 0 -> 1)
  // node split rule of DATAND: 0 = share of the node sediment by |Q| of the leaving links, else by
  // SEDC1..SEDC3
  int INODSED;
  // outflow-node condition of the suspended load 0..3 (ERRWAR 46): 0 series concentration, 1 zero
  // gradient, 2 series gradient, 3 unchanged
  int IDISP;
  // bed-exchange option: 0 keeps the exchange of a sub-step to a relaxation number DEPCF*DTSUS/ATS
  // of at most 3, pick-up and deposition slowed alike (REACT)
  int ISEDB;
  // read, checked and listed; chooses nothing (the bed gives what the suspended load's exchange
  // moved)
  int ISEDA;
  // transport formula 1..9 (1 YANG, 2 ACKERS, 3 ENGHANS, 4 MYPTMU, 5 VANRIJN bed+suspended, 6
  // VANRIJN bed, 7 SCHOKLI, 8 TOFFA, 9 SCHOK; other values carry nothing); with the suspended load
  // on, the total-load formulas 1, 2, 3, 5 and 8 stop the run
  int ised;
  int isedi;  // bed-material routing switch: > 0 runs PRAVEN each step (printed "ISEDI=")
  // 4th value of the ITRIB card: non-zero = READCRO reads a third heading line and the optional
  // subsection-boundary record of every section
  int IRDCRO;
  // run mode: 0 and 1 unsteady network scheme (LINKS1/NODES1/LINKS2; 0 = pseudo-time marching by
  // TMCHG levels), 2 steady network variant (TLINKS1/TNODES1/TLINKS2), 3 and 4 the steady walk at
  // every step with INITIL (3) or STEPMTD (4) profiles (ERRWAR 48 outside 0..4)
  int iunst;
  int IDTMAX;  // upper limit of the time-step level IDT (TMCHG, COEFF)
  // tributary sediment-inflow option (printed "ITRIB="): < 1 inflow nodes with NINQS > 0, >= 1
  // those with NINQS < 0 (INFLOW)
  int ITRIB;
  // unit factors: (1) 0.3048 m per ft, (2) 1609.344 m per mile, (3) 0.02831685 m3 per ft3; all 1
  // when IUNIT = 0; values are held in ft, miles, cfs inside the program: read values are divided
  // by the factor, printed values multiplied by it
  Table<float, "CONV", NCONV> CONV;
  int IPSED;   // sediment print switch (unit 18 lines; READSED title block, formula prints)
  int IPSEC2;  // section print switch of READCRO and UPDATE (unit 8 geometry of the output points)
  // discharge below which a link is treated as dry by FRICT1/ROUGH1 (printed "DRYQ=", default
  // 100.0)
  float DRYQ;
  int IPLINK;  // print switch of the link topology (TOPOLO)
  int IPNODE;  // print switch of the node topology (TOPOLO)
  int IPOINT;  // print switch of the point properties (POINTS)
  // downstream boundary type (ERRWAR 45): 1 uniform flow DSBC, 2 rating curve DSBC2, other = stage
  // series
  int IBCTYP;
  // suspended-load switch: 1 = suspended-sediment transport (DISPER) and unit-11 water-quality data
  int iso;
  int IUNIT;  // unit switch: 0 English input (CONV = 1), else metric input converted by CONV
  // suspended-load process combination 1..15 (ERRWAR 51): which of advection, longitudinal
  // dispersion, transverse mixing, bed exchange run (PROCTAB)
  int ISUSP2;
  // 1 = SOMAIN computes DLONG and ETRAN from depth and shear velocity (5.93 h u*, 0.23 h u*); else
  // the point values read by POINTS stay
  int ISUSP3;
  int MODESW;  // routing-mode switch of PRAVEN; always 2, which selects the mode word "PRV "
  int ILAT;    // 1 = lateral-inflow table read from unit 88 (INFLOW uses it)
  // mean-bed-elevation method 0..3 (ERRWAR 52): 1 or 2, the mean bed of GEOMTRY written to TALWEG;
  // 3, the width-weighted mean bed of the stored section between its second and second-last points
  // (DATATR, the time loop); 0, the thalweg TALWG is shown and used
  int IZBM;
  // 8th value of the dimension card: non-zero suppresses every change of the bed geometry and the
  // active-layer bookkeeping
  int ISEDOPT;
  float GRAV;   // gravity 32.174 ft/s2 used by the network solver
  float POROS;  // bed porosity (printed "POROS=", default 0.4)
  float SGRAV;  // specific gravity of the sediment (printed "SGRAV=", default 2.65)
  float THETA;  // implicit time weighting of the four-point scheme (printed "THETA=", default 1.0)
  float PSI;    // space weighting of the time-derivative terms (default 0.5)
  float TUNIT;  // seconds per input time unit (86400, 3600, 60, 1)
  float SBC;    // energy slope of the uniform-flow downstream boundary (DSBC: Q = K sqrt(SBC))
  float CLONG;  // default DLONG of a point (5.93) used by POINTS when the read value is <= 0
  float CTRAN;  // default ETRAN of a point (0.23) used by POINTS when the read value is <= 0
  float FFIMP;  // default FACT when a point value is <= 0 (0.025)
  float ALIMP;  // default APHA (1.0)
  float BEIMP;  // default BETA (1.0)
  float UPD;    // input time units per day (1, 24, 1440, 86400 by indti)
  // stage tolerance of the hydraulic iterations (ft; input / CONV(1); <= 0 -> 0.01) (printed
  // "EPSHYD=")
  float EPSHYD;
  // discharge tolerance of the hydraulic iterations (cfs; input / CONV(3); <= 0 -> 1.0) (printed
  // "EPSQ=")
  float EPSQ;
  // time unit of input and printed times 0 day, 1 hour, 2 minute, 3 second (ERRWAR 47) (printed "
  // indti=")
  int indti;
  int IFFACT;  // friction-update switch 0 none, 1 FRICT1, 2 ROUGH1 (ERRWAR 44) (printed " IFFACT=")
  // number of errors reported by ERRWAR (severity >= 2); 0 at start; printed in the preparatory
  // line; > 0 stops the run with 1000
  int NERR;
  // number of warnings reported by ERRWAR (severity < 2); 0 at start; printed in the preparatory
  // line
  int NWARN;
  // friction law of the switch card 0 Manning, 1 Chezy, 2 Darcy (ERRWAR 53) -> FRMETH, IFRIC
  int IFRLAW;
  // print switch of the suspended-load listing (unit 21) as used by the main program: titles,
  // heading and parameter lines at start-up, suspended-load opening line of the first step; 0
  // writes none of them
  int IPSUS;
  int IFIRST;  // first-step profile switch 1 STEPMTD, 2 INITIL (5th value of the ITRIB card)
  int IBRIDG;  // non-zero = ADDBRIDGE builds piers from "bridge.dat" into the sections
  // iteration limit of the unsteady solver loop per cycle (4th value of the MITHYD card)
  int MAXITER;
  // limit of the global iteration counter ITGLOB of modes 0/1 (5th value of the MITHYD card)
  int ITGMAX;
  int IDTTMX;  // limit of the second time-step level counter IDTT (7th value of the MITHYD card)
  // iteration limit of the steady walk (9th value of the MITHYD card; 0 -> 20 at its first use)
  int MAXWIT;
  // base stage tolerance of the adaptive scheme (ft; input / CONV(1)); TMCHG sets EPSY = EPSYB *
  // factor
  float EPSYB;
  // base time step of the adaptive scheme in input time units as read (not converted); TMCHG sets
  // DELTB = DELTBB * factor
  float DELTBB;
  // print level read from the sediment input (READSED, INT of the first control value); SEDROUT
  // copies it into IPRINT at every call
  int IPRSED;
  // sediment-routing flag word "YES " (isedi > 0) or "NO  ", set by READSED, tested by SEDROUT
  Text<4> SEDYN;
};

// NETTOP: network topology per link and node with the declared network counts.
struct NETTOP {
  // link-done flags of the steady discharge redistribution walk (SEARCH1/SEARCP1)
  Table<int, "LDONE", LINKS> LDONE;
  Table<int, "NDONE", NODES> NDONE;  // node-done flags of the steady network walk (SEARCH2/SEARCP2)
  // node type from the node record: 0 external inflow node, 2 outflow node, else junction
  Table<int, "NTYPE", NODES> NTYPE;
  // concentration series of node n (unit 11; header "NINc"): < 0 concentration given, > 0 gradient
  // given
  Table<int, "NINC", NODES> NINC;
  // boundary series of node n: > 0 discharge series k, < 0 stage series |k|, 0 none (column "NINQ")
  Table<int, "NINQ", NODES2> NINQ;
  // tributary-sediment switch of node n (column "NINQS"): by its sign and ITRIB it selects whether
  // the tributary sediment of the node (series NINQ+1) is computed from the rating of its first
  // leaving link (ITRIB >= 1, NINQS < 0) or read as a series (ITRIB < 1, NINQS >= 1); otherwise the
  // node brings none
  Table<int, "NINQS", NODES2> NINQS;
  // upstream node of link L (node at point II): user number as read, replaced by the node index by
  // TOPOLO
  Table<int, "MU", LINKS> MU;
  // downstream node of link L (node at point 1), node index after TOPOLO
  Table<int, "MD", LINKS> MD;
  // signed link list of node n: LL(n,k) > 0 the link leaves the node (its point II lies there), < 0
  // it arrives (its point 1 lies there) (header "LL(1)")
  Table<int, "LL", NODES, KMAX> LL;
  Table<int, "LNUM", LINKS> LNUM;  // user number of link L (printed under "LINK")
  // user number of node n (printed under "NODE"; SEDRED matches tributary records against it)
  Table<int, "NNUM", NODES> NNUM;
  // number of points of link L (column "II"; point 1 = downstream end, point II = upstream end)
  Table<int, "II", LINKS> II;
  Table<int, "KK", NODES> KK;  // number of links at node n (column "KK")
  int JNODES;                  // number of nodes (<= NODES = 15; printed under "NODES=")
  int JKMAX;                   // maximum number of links at a node (<= KMAX = 15)
  int JLINKS;                  // number of links (<= LINKS = 15)
  int JIMAX;                   // maximum number of points of a link (<= IMAX = 200)
  int JMAXG;    // maximum nodes per node group (<= MAXG = 15), order of the node matrices
  int JNGROUP;  // number of node groups (<= NGROUP = 3)
  // node group 1..JNGROUP of node n (node record, printed column "MGROUP"); read by LODMAT, NODES1,
  // TLODMA1, TNODES1
  Table<int, "MGROUP", NODES> MGROUP;
  // position 1..JMAXG of node n within its node group = its row and column in the group matrices
  // (node record, printed column "MPOS")
  Table<int, "MPOS", NODES> MPOS;
  // number of nodes in node group g, counted by TOPOLO; read by NODES1 and TNODES1 as the order of
  // the group matrices
  Table<int, "NG", NGROUP> NG;
  // number of boundary-series values on a hydraulic time-level record = largest of |NINQ(n)| and
  // NINQS(n) over all nodes (TOPOLO; read by INFLOW)
  int NSER;
  // number of concentration series on a suspended-load time-level record = largest |NINC(n)| over
  // all nodes (TOPOLO; read by INFLOW)
  int NCSER;
};

// TIMEST: time, step and iteration state of the run.
struct TIMEST {
  // time step in seconds: DELTB*TUNIT for the network scheme (COEFF); the suspended-load routines
  // set it to the sub-step (3600 s) and restore it
  float DTSUS;
  // sediment step in days used for every sub-step (READSED copies DELT into it); also scales
  // printed times
  float DTSED;
  // printed output times in input time units ("PRINTED OUTPUT times:"); a step prints when
  // NINT(10*TOUT(j)) = NINT(10*ITPREV*DELT0)
  Table<float, "TOUT", NITOUT> TOUT;
  // largest node level correction of the iteration of the unsteady solver (NODES1, LINKS2; printed
  // "DYMAX=")
  float DYMAX;
  int ITHYD;  // hydraulic iteration counter of the step (printed "ITHYD=")
  // geometry-refresh flag: 0 during the network solution (LINKS2 re-runs GEOBRA for every point), 1
  // before PRAVEN (LINKS2 skips it)
  int ISKGEO;
  int IDT;  // time-step level 0..IDTMAX of the adaptive scheme (printed "IDT=")
  // working time step of the network scheme in input time units (printed "DELTB="; DELT*UPD, or
  // DELTBB times the level factor of TMCHG); DTSUS = DELTB*TUNIT is the same step in seconds
  float DELTB;
  // largest level change of the iteration as printed in the step line ("DYNMAX="); set by TNODES1
  // and the main program
  float DYNMAX;
  float DQMAX;  // largest discharge correction of the iteration (LINKS2, TLINKS2; printed "DQMAX=")
  int ITPREV;  // IT-1 = elapsed steps; printed time = ITPREV*DELT0 (also set by DATATR and SEDROUT)
  float DELT0;  // initial time step in input time units (output-time matching ITPREV*DELT0)
  int JNITOUT;  // number of printed output times in TOUT (<= NITOUT = 50)
  int IT;       // time-step counter (printed "IT=")
  // time step in days after conversion (printed "tDELT="); copied into DTSED by READSED
  float DELT;
  float TIME;  // simulated time in days (printed "tTIME=")
  int ITMAX;   // maximum number of steps INT((TEND-TBEG)/DELT+2), <= 2 -> 10 (printed "ITMAX=")
  // start time of the run from the time card, input time units, then days after the conversion
  // (printed "tTBEG=")
  float TBEG;
  // end time of the run from the time card, input time units, then days (printed "tTEND=")
  float TEND;
  // number of time-step change pairs as read, doubled at once to the number of TCHG values (<= NBDT
  // = 10; ERRWAR 50 when read <= 0)
  int JNBDT;
  // time-step changes as pairs (change time, new DELT), JNBDT values; read in input time units and
  // divided by UPD in the preparatory phase, so held in days; the time loop takes the new DELT once
  // TIME reaches the change time
  Table<float, "TCHG", NBDT> TCHG;
  // solver iterations of the current cycle of modes 0/1; 0 at start, reset after each cycle
  int ITER;
  int ITGLOB;  // cycles made at the current adaptive level of modes 0/1, compared with ITGMAX
  // second level counter of the adaptive scheme, +1 per advance beyond IDTMAX; read by TMCHG
  int IDTT;
  // number of sediment sub-steps per time step (READSED, INT of the sub-step card), read by SEDROUT
  int NSSTEP;
};

// OUTSTA: output stations.
struct OUTSTA {
  Table<int, "NUPT", itexil> NUPT;      // point index of output station j
  Table<int, "NULINK", itexil> NULINK;  // link index of output station j
  int nu1;                              // number of output stations (<= itexil = 50)
};

// BNDRY: boundary series, lateral inflow and tributary sediment data.
struct BNDRY {
  // value of concentration series s for class k at the current time (INFLOW), indexed (series,
  // class); read by DISPER as CFR(|NINC(n)|, K)
  Table<float, "CFR", NCSERS, Nnf> CFR;
  // fifth field of the link record: multiplies the tributary sediment inflow delivered to the link
  // (node rating or series, INFLOW) and the lateral sediment inflow of the link's lateral records
  // (INFLOW)
  Table<float, "LFAC", LINKS> LFAC;
  // copy of VNEW of the discharge series saved by INFLOW (before the sediment conversion), read by
  // the main program
  Table<float, "VQIN", NODES2> VQIN;
  // current (interpolated to TIME) value of boundary series k: discharge (cfs) or stage (ft);
  // DSBC/DSBC2 overwrite the downstream stage series
  Table<float, "VAL", NODES2> VAL;
  // size-class fractions of the tributary sediment of inflow node n (SEDRED, unit 2)
  Table<float, "TRIBPDF", Nnf, NODES> TRIBPDF;
  // tributary sediment rating coefficient a of link L ("COEFFICIENTS AC,BC" table of unit 2; read
  // by the main program): Qs = a + bQ + cQ**2 or a*Q**b
  Table<float, "SEDC1", NODES2> SEDC1;
  Table<float, "SEDC2", NODES2> SEDC2;  // rating coefficient b (see SEDC1)
  Table<float, "SEDC3", NODES2> SEDC3;  // rating coefficient c (see SEDC1); 0 selects the power law
  // lateral water inflow per unit length at point I of link L (INFLOW from the unit-88 table;
  // zeroed by the main program)
  Table<float, "QLAT", IMAX, LINKS> QLAT;
  // lateral sediment inflow at point I of link L as a solid volume per sediment sub-step (ft3)
  // (INFLOW); loaded by DATATR into QSLAT
  Table<float, "QSLATN", IMAX, LINKS> QSLATN;
  Table<float, "LATR1", NLATR> LATR1;  // first value of lateral-inflow record m
  Table<float, "LATR2", NLATR> LATR2;  // second value of lateral-inflow record m
  int NLAT;                            // number of lateral-inflow records (unit 88)
  Table<int, "LATL", NLATR> LATL;      // link of lateral-inflow record m
  Table<int, "LATP", NLATR> LATP;      // point of lateral-inflow record m
  // time of the newest time-dependent data level (printed "TDAT="); the main program initialises it
  float TDAT;
  float TEMP;  // water temperature (degF) read with the newest data level; FALLVEL uses it
  // water temperature (degF) interpolated to the current time (INFLOW), read by the main program
  // for the viscosity
  float TEMPW;
};

// PTSTAT: hydraulic state per network point, its previous-step copies and the node stages.
struct PTSTAT {
  // current mean bed elevation (ft) of point I (header "TALWEG", column "THALWEG"): GEOBRA and
  // STUBEE copy the GEOMTRY mean bed ZBM when IZBM is 1 or 2; with IZBM 3 DATATR and the time loop
  // set the width-weighted mean of the stored section; unused with IZBM 0 (the listing shows TALWG)
  Table<float, "TALWEG", IMAX, LINKS> TALWEG;
  Table<float, "DADY", IMAX, LINKS> DADY;  // area derivative dA/dY = 2(A(Y)-A(Y-0.5)) (GEOBRA)
  Table<float, "DRDY", IMAX, LINKS> DRDY;  // hydraulic-radius derivative dR/dY (GEOBRA)
  // top width of the previous time step (fallback when the new width is 0)
  Table<float, "WIDOLD", IMAX, LINKS> WIDOLD;
  // initial discharge (copy of Q after the preparatory phase); SEARCH1 stores the redistributed
  // upstream-end discharge in it
  Table<float, "QINI", IMAX, LINKS> QINI;
  Table<float, "YN", NODES> YN;    // water level of node n
  Table<float, "DYN", NODES> DYN;  // node level correction of the last iteration (capped at 1.0)
  // streamwise velocity gradient for point I > 1: (VEL(I-1)-VEL(I))/REACH(I-1) (GEOBRA)
  Table<float, "DVDX", IMAXM1, LINKS> DVDX;
  // stage (water-surface elevation, ft) at point I of link L (header "Y"; print column "STAGE")
  Table<float, "Y", IMAX, LINKS> Y;
  // discharge (cfs) at point I of link L (header "Q"; column "DISCHG")
  Table<float, "Q", IMAX, LINKS> Q;
  Table<float, "VEL", IMAX, LINKS> VEL;  // mean velocity Q/A (ft/s) (column "VEL")
  // friction slope Q**2/KP**2 (column "SF"; DSBC sets SF(1,L) = SBC)
  Table<float, "SF", IMAX, LINKS> SF;
  Table<float, "KP", IMAX, LINKS> KP;  // conveyance at the stage
  // conveyance derivative dK/dY = 2(K(Y)-K(Y-0.5)) (GEOBRA)
  Table<float, "DKDY", IMAX, LINKS> DKDY;
  Table<float, "KOLD", IMAX, LINKS> KOLD;  // conveyance of the previous time step
  // dK/dY of the previous time step (also the fallback when the new value is 0)
  Table<float, "DKDYO", IMAX, LINKS> DKDYO;
  // area of the previous time step (fallback when the new area is 0)
  Table<float, "AOLD", IMAX, LINKS> AOLD;
  Table<float, "YOLD", IMAX, LINKS> YOLD;  // stage of the previous time step
  Table<float, "QOLD", IMAX, LINKS> QOLD;  // discharge of the previous time step
  // momentum/energy coefficient of point I (input column " APHA")
  Table<float, "APHA", IMAX, LINKS> APHA;
  Table<float, "AP", IMAX, LINKS> AP;        // wetted area (ft2) at the stage (GEOBRA, STEPMTD)
  Table<float, "WIDTH", IMAX, LINKS> WIDTH;  // top width (ft) (column "WIDTH")
  Table<float, "RH", IMAX, LINKS> RH;        // hydraulic radius (ft) (column "RH")
  // friction factor of point I: Manning n, Chezy C or Darcy f by IFRIC (input column " FACT",
  // output column "FFACT"; FRICT1/ROUGH1 update it)
  Table<float, "FACT", IMAX, LINKS> FACT;
  // weighting coefficient of point I from the point record (printed column " BETA"; <= 0 -> BEIMP,
  // < 0.5 warning 3); read by COEFF and TLINKS1 as the friction weights of a reach's two points (1
  // - BETA and BETA)
  Table<float, "BETA", IMAX, LINKS> BETA;
  // hydraulic depth (ft) of point I at its stage = area / water-surface width (GEOBRA; read by
  // STEPMTD)
  Table<float, "HD", IMAX, LINKS> HD;
  // stage of point I at the start of the time step, before its water levels (time loop; the guard
  // of impossible stages compares the step's change with the section's height)
  Table<float, "YSTEP", IMAX, LINKS> YSTEP;
  // stage of point I (ft) at the resolution of the network solvers, which add their corrections
  // to it: where Y is this value rounded to 4 bytes the stage is this value, so that increments
  // far below the resolution of Y at the deck's elevation are kept; a stage written to Y alone
  // stands as it is (hydraulics/stage.h)
  Table<double, "YD", IMAX, LINKS> YD;
  // the same of the previous-step stage YOLD (hydraulics/stage.h)
  Table<double, "YDOLD", IMAX, LINKS> YDOLD;
  // 1 where point I is a critical control of the unsteady scheme in this step: the bed turns there
  // from mild above to steep below, and its discharge passes at critical depth
  // (mark_critical_controls, read by COEFF)
  Table<int, "ICRCTL", IMAX, LINKS> ICRCTL;
  // wetting and drying of point I in the current cycle of the unsteady scheme: 0 free; 1 held at
  // its film depth (dry, it gives no water, and its stage takes the place of the momentum equation
  // of its reach below); 2 let go in this cycle, the water from above passing it (mark_dry_points,
  // update_dry_points, read by COEFF)
  Table<int, "IDRY", IMAX, LINKS> IDRY;
  // listing lines already written for point I in this run, by bit: 1 critical depth taken as the
  // control of a steady profile, 2 stage above the top of the section (held by the walls)
  Table<int, "ISAID", IMAX, LINKS> ISAID;
  float KLAST;  // conveyance of the point last computed by GEOBRA (read by TLINKS1)
  // dK/dY of the point last computed by GEOBRA, before the zero fallback (read by TLINKS1)
  float DKLAST;
};

// PTDATA: static data per network point.
struct PTDATA {
  // bed-material type of point I (column "NSED"); SEDRED assigns gradations by it
  Table<int, "NSED", IMAX, LINKS> NSED;
  // cross-section number of point I (column "NSEC"); stored negative by POINTS, replaced by READCRO
  // with the index of the section record
  Table<int, "NSEC", IMAX, LINKS> NSEC;
  // user section number of point I as read by READCRO (ADDBRIDGE and UPDATE search and print it)
  Table<int, "NSECN", IMAX, LINKS> NSECN;
  // station (river mile) of point I (input column "RM", output column "STATION"); ft = RM*5280
  Table<float, "RM", IMAX, LINKS> RM;
  // thalweg (lowest bed) elevation of point I as read / as recomputed from the stored section
  // (input column "TALWG", check line "TALWEG:")
  Table<float, "TALWG", IMAX, LINKS> TALWG;
  // distance (ft) from point I to point I+1 = |RM(I+1)-RM(I)|*5280; entry II(L) repeats entry
  // II(L)-1, so a link of 200 points needs 200 entries (check line "REACH:")
  Table<float, "REACH", IMAX, LINKS> REACH;
  // 5th integer of the point record: control type of point I for the steady profile (DATATR loads
  // it into the working set; STEPMTD prints it under "ITYP")
  Table<int, "ITYP", IMAX, LINKS> ITYP;
  // 6th integer of the point record: profile switch of point I for the steady profile (DATATR loads
  // it; STEPMTD prints it under "ISWITCH")
  Table<int, "ISWITCH", IMAX, LINKS> ISWITCH;
};

// SECSTO: the cross section stored for every network point.
struct SECSTO {
  // right boundary stations (ft) of the subsections of the section of point I (READCRO; the last
  // station when none were read); DATATR loads them into XSUB
  Table<float, "XSUBN", IMAX, LINKS, NSUBS> XSUBN;
  // local-loss coefficient of the section of point I (5th value of the section header, as read)
  Table<float, "CLOCN", IMAX, LINKS> CLOCN;
  // left bank limit station (ft) of the section of point I, as read with the section header
  Table<float, "XBLN", IMAX, LINKS> XBLN;
  // right bank limit station (ft) of the section of point I, as read with the section header
  Table<float, "XBRN", IMAX, LINKS> XBRN;
  Table<float, "ZHARDN", IMAX, LINKS> ZHARDN;  // non-erodible elevation (ft) (DEEPEN floor)
  // upper limit elevation (ft) for deposition (RAISE ceiling)
  Table<float, "ZFILLN", IMAX, LINKS> ZFILLN;
  Table<int, "NXN", IMAX, LINKS> NXN;  // number of section points stored for point I (<= 497)
  // lateral station (ft) of coordinate slot j of the section stored at point I: slot 1 = RM*5280,
  // slot 2 = left wall (copy of slot 3), slots 3..NXN+2 the section points, slot NXN+3 the right
  // wall (changed by the bed routines through DATATR)
  ShapedTable<float, "XN", Order<2, 0, 1>, IMAX, LINKS, NSLOT> XN;
  // elevation (ft) of coordinate slot j: slot 1 = REAL(NXN), walls 99999.0, slots 3..NXN+2 the
  // section points (changed by the bed routines through DATATR)
  ShapedTable<float, "ZN", Order<2, 0, 1>, IMAX, LINKS, NSLOT> ZN;
  // stamp of the content of the stored section of point I, 0 none yet (hydraulics/geocache.h: the
  // key of its kept kernel evaluations; every change of XN/ZN drops it)
  Table<int, "SGEN", IMAX, LINKS> SGEN;
  // number of subsections (1..10) of the section of point I (READCRO: the count of the subsection
  // record, 1 when none was read); DATATR loads it into NSUB0 of the working section
  Table<int, "NSUBN", IMAX, LINKS> NSUBN;
};

// PIERS: bridge piers per network point and the pier-scour state.
struct PIERS {
  // pier scour depth of working section i (BRIDGE: formula minus DSPIER0; SEDLOD adds the bed
  // change)
  Table<float, "DSPIER", IMAX> DSPIER;
  // bed lowering already counted against the pier scour of working section i (SEDLOD subtracts the
  // bed change)
  Table<float, "DSPIER0", IMAX> DSPIER0;
  // 1 = point I has a pier record in "scour.bri" (main program); READCRO then reads the pier
  // positions, SEDLOD calls BRIDGE
  Table<int, "IPIER", IMAX, LINKS> IPIER;
  Table<float, "BPIER", IMAX, LINKS> BPIER;  // pier width (ft) at point I ("scour.bri", /CONV(1))
  // number of piers (pairs of edge stations, <= 15) at point I ("scour.bri")
  Table<int, "NPIER", IMAX, LINKS> NPIER;
  // pier skew value (10.0 -> 1.3, 15.0 -> 1.4, else 1.0) ("scour.bri")
  Table<float, "PSKEW", IMAX, LINKS> PSKEW;
  // pier nose-shape code (2 -> 1.22, 3 -> 1.08, else 1.0) ("scour.bri")
  Table<int, "ISHAPE", IMAX, LINKS> ISHAPE;
  // pier edge stations (ft) across the section of point I, 2 per pier (READCRO, after the section
  // header)
  TableF<float, "PIERX", 2, IMAX, LINKS, NPIERX> PIERX;
  // pier coefficient: live-bed scour coefficient reached at flow intensity V/Vc 2 (must lie in
  // [0.3, 2.3] where 1 < V/Vc <= 4, else STOP 3000) ("scour.bri")
  Table<float, "KFR", IMAX, LINKS> KFR;
  // pier scour depth still to come at point I (store of DSPIER by DATATR; zeroed by the main
  // program)
  Table<float, "DSPIERN", IMAX, LINKS> DSPIERN;
  // bed lowering already counted against the pier scour at point I (store of DSPIER0)
  Table<float, "DSPIER0N", IMAX, LINKS> DSPIER0N;
  int NSCOUR;  // number of pier records of "scour.bri" (> 0: the file is read)
};

// WORKSET: the current link in working-section order with the section properties of the geometry
// kernel.
struct WORKSET {
  Text<8> BOTOPT;  // bed-elevation option word, set to "THALWEG " by READSED, read by BOTSLOP
  Table<float, "ZHARD", IMAX> ZHARD;  // non-erodible elevation (from ZHARDN)
  Table<float, "ZFILL", IMAX> ZFILL;  // deposition ceiling (from ZFILLN)
  // station (ft) of working section i = RM*5280 (headers "STA.", "STATION")
  Table<float, "STA", IMAX> STA;
  // number of subsections GEOMTRY uses for working section i (10 strips or nstube tubes while
  // STUBEE runs)
  Table<int, "NSUB", IMAX> NSUB;
  // lateral station of slot j of working section i (layout as XN: slot 1 = station, 2 and NPTS+3
  // walls)
  TableF<float, "XSEC", 1, IMAX, NSLOT> XSEC;
  // elevation of slot j of working section i (slot 1 = REAL(NPTS), walls 99999.0)
  TableF<float, "ZSEC", 1, IMAX, NSLOT> ZSEC;
  // bed slope of working section i (NORMALD table, header "BOTTOM" over "SLOPE")
  Table<float, "S0", IMAX> S0;
  Table<float, "RSEC", IMAX> RSEC;  // hydraulic radius of working section i (GEOMTRY)
  Table<float, "KSEC", IMAX> KSEC;  // conveyance of working section i (GEOMTRY)
  Table<float, "WSE", IMAX> WSE;    // water-surface elevation of working section i (header "WSE")
  Table<float, "QSEC", IMAX> QSEC;  // discharge of working section i (= Q of its point)
  // number of working sections of the current link: II(LCUR), one less under the two-link node rule
  // (<= 200); working section i = point II(LCUR)+1-i, so working section 1 is the upstream end
  int NXS;
  Table<int, "NSUB0", IMAX> NSUB0;  // number of subsections of working section i as loaded (1..10)
  Table<int, "NPTS", IMAX> NPTS;    // number of points of working section i
  // median diameter (ft) of working section i (loaded from D50 by DATATR; DIST and VANRIJN
  // overwrite it)
  Table<float, "D50SEC", IMAX> D50SEC;
  // current link 1..15: selects the link for GEOBRA, DATATR, STUBEE and every per-link routine
  int LCUR;
  // lateral sediment volume entering working section i in tube k, class c, per sub-step (DATATR
  // from QSLATN)
  Table<float, "QSLAT", IMAX, NTUBE, Nnf> QSLAT;
  // wetted area (ft2) of working section i at the stage of the last GEOMTRY evaluation of that
  // section (0 when dry; read by STEPMTD, STUBEE)
  Table<float, "ASEC", IMAX> ASEC;
  // top width (ft) of working section i at the last GEOMTRY stage = sum of the widths of the wet
  // segments (read by STUBEE)
  Table<float, "TSEC", IMAX> TSEC;
  // mean bed elevation (ft) of working section i by IZBM 1 or 2 at the last GEOMTRY stage (read by
  // GEOBRA, STEPMTD, STUBEE)
  Table<float, "ZBM", IMAX> ZBM;
  // energy (velocity-distribution) coefficient of working section i = sum(Kseg^3/Aseg^2) /
  // (K^3/A^2) (GEOMTRY; read by STEPMTD, BACKWTR, CRITCLD, NORMALD)
  Table<float, "ALPHA", IMAX> ALPHA;
  // station (ft) of the left water edge of working section i (first wet stretch) at the last
  // GEOMTRY stage (read by STUBEE)
  Table<float, "XLW", IMAX> XLW;
  // station (ft) of the right water edge of working section i (last wet stretch) at the last
  // GEOMTRY stage (read by STUBEE)
  Table<float, "XRW", IMAX> XRW;
  // depth (ft) of the centroid of the wetted area below the water surface, first moment / area
  // (GEOMTRY; read by SEQUENT)
  Table<float, "YBAR", IMAX> YBAR;
  // roughness factor (Manning n, Chezy C or Darcy f by IFRIC) of coordinate slot j of working
  // section i, used for the segment that ends at slot j; 0 = not set: GEOMTRY takes the point's
  // FACT and keeps it in the slot
  TableF<float, "RNSEC", 1, IMAX, NSLOT> RNSEC;
  // right boundary stations (ft) of the subsections of working section i (DATATR from XSUBN; STUBEE
  // puts strip and tube boundaries in it); DATATR moves a last boundary at or beyond the last point
  // to the right wall, where the kernel closes the section
  Table<float, "XSUB", IMAX, NSUBS> XSUB;
  // subsection switch of GEOMTRY: 1.0 = also compute the per-subsection table ASUB..QSUB (STUBEE
  // sets 1.0, the steady solvers 0.0)
  float FLGSUB;
  // wetted area (ft2) of subsection k of the section last evaluated by GEOMTRY
  Table<float, "ASUB", NSUBS> ASUB;
  Table<float, "RSUB", NSUBS> RSUB;  // hydraulic radius (ft) of subsection k
  Table<float, "TSUB", NSUBS> TSUB;  // top width (ft) of subsection k
  Table<float, "KSUB", NSUBS> KSUB;  // conveyance (cfs) of subsection k
  // discharge (cfs) of subsection k = QSEC*KSUB(k)/sum KSUB (equal shares when the sum is 0)
  Table<float, "QSUB", NSUBS> QSUB;
  // bed elevation (ft) of working section i: DATATR loads TALWG(I,L), BOTSLOP replaces it by
  // ZMIN(i); depths of the steady profile are measured from it
  Table<float, "ZBOT", IMAX> ZBOT;
  // local-loss coefficient of working section i (DATATR from CLOCN; read by BACKWTR)
  Table<float, "CLOC", IMAX> CLOC;
  // control type of working section i (DATATR from ITYP; STEPMTD reads and resets it)
  Table<int, "ITYPW", IMAX> ITYPW;
  // profile switch of working section i (DATATR from ISWITCH; read by NORMALD, SEQUENT, STEPMTD)
  Table<int, "ISWITW", IMAX> ISWITW;
};

// TUBES: the stream-tube table of the current link and the values of the current tube handed to the
// transport formulas.
struct TUBES {
  float VTUBE;  // velocity (ft/s) of the current tube handed to the transport formulas
  float DEP;    // depth (ft) of the current tube
  float WID;    // width (ft) of the current tube
  float SLO;    // friction slope of the current tube
  Table<float, "TUBDRX", IMAX, NTUBE> TUBDRX;  // streamwise hydraulic-radius gradient of tube k
  Table<float, "TUBDVX", IMAX, NTUBE> TUBDVX;  // streamwise velocity gradient of tube k
  Table<float, "CONVT", IMAX, NTUBE> CONVT;    // conveyance of tube k at working section i (STUBEE)
  Table<float, "AREAT", IMAX, NTUBE> AREAT;    // area of tube k
  Table<float, "DEPT", IMAX, NTUBE> DEPT;      // hydraulic radius of tube k, used as the tube depth
  Table<float, "SLOPT", IMAX, NTUBE> SLOPT;    // friction slope of tube k = (Q/(nstube K_k))**2
  Table<float, "VELT", IMAX, NTUBE> VELT;      // velocity of tube k = Q/(nstube A_k)
  Table<float, "WIDT", IMAX, NTUBE> WIDT;      // top width of tube k
  // lateral station of tube boundary b of working section i (1 = left water edge, nstube+1 = right
  // water edge); a coordinate point with XTB(i,K) <= x <= XTB(i,K+1) lies in tube K (in_tube)
  Table<float, "XTB", IMAX, NTB> XTB;
  // discharge per stream tube of working section i = QSEC/nstube
  Table<float, "QTUBE", IMAX> QTUBE;
  int NSTUB1;  // nstube+1 = number of tube boundaries
  // transport capacity (t/day) of size class k of the current tube at the current working section,
  // written by the formula routine chosen by ised (ACKERS, ENGHANS, YANG, ...; 0 for an unknown
  // formula); SEDLOD turns it into the volume VCAP
  Table<float, "QSK", Nnf> QSK;
  // active-layer class fractions of the current tube at the current working section, copied from
  // PFRAC(I,k) by SEDLOD before the formula call; read by the transport formulas as the share of
  // class k in the bed
  Table<float, "FRAC", Nnf> FRAC;
  // wetted area (ft2) of the current tube at the current working section = AREAT(I,K), set by
  // SEDLOD before the formula call (read by VANRIJN)
  float ARE;
};

// NODEWK: the current node of the sediment step, its link lists and the sediment exchanged at
// nodes.
struct NODEWK {
  int NODE;                           // current node (PRAVEN, DATAND, DISPER)
  Table<int, "LEAVE", KMAX> LEAVE;    // links leaving the current node
  Table<int, "ARRIVE", KMAX> ARRIVE;  // links arriving at the current node
  int NLEAVE;   // number of links leaving the current node (DATAND; ADVECT reuses the list)
  int NARRIVE;  // number of links arriving at the current node
  // sediment volume (ft3 of solids per sub-step) of class k entering tube t of link L at its
  // upstream end; written by DATAND for every leaving link of the current node, shared among the
  // tubes by their capacity (SEDROUT); the supply of the first working section in SEDLOD
  Table<float, "QSIN", NTUBE, Nnf, LINKS> QSIN;
  // sediment volume (ft3 of solids per sub-step) of class k leaving tube t of link L at its
  // downstream end (= VCAP of the last working section); written by SEDLOD, averaged over the
  // sub-steps by SEDROUT, summed into SUMK of the node below by DATAND
  Table<float, "QSOUT", NTUBE, Nnf, LINKS> QSOUT;
};

// SEDCLS: size classes and grain properties.
struct SEDCLS {
  float VISC;  // kinematic viscosity of water (ft2/s) of the step (main program table, FALLVEL)
  // representative diameter (ft) of class k = SQRT(DRL*DRU)/304.8 (header "dD(I)")
  Table<float, "dD", Nnf> dD;
  Table<float, "WFALL", Nnf> WFALL;  // fall velocity (ft/s) of class k (FALLVEL; YANG overwrites)
  int Nf;                            // number of size fractions (<= Nnf = 15; message "Nf.gt.Nnf")
  // lower limit (mm) of size class k as read by READSED (class-table heading "DRL(I)"); printed by
  // the class tables of the transport formulas; used by READSED for DB and DMM
  Table<float, "DRL", Nnf> DRL;
  // upper limit (mm) of size class k as read by READSED (class-table heading "DRU(I)")
  Table<float, "DRU", Nnf> DRU;
  // class limits (mm): DB(k) = DRL(k), DB(Nf+1) = DRU(Nf) (READSED); read by SEDRED and DIST
  Table<float, "DB", Nnf + 1> DB;
  // representative diameter of class k in mm = SQRT(DRL*DRU) (READSED); read by YANG for the
  // fall-velocity table
  Table<float, "DMM", Nnf> DMM;
};

// BEDSTA: bed-material state: gradations, layers, median sizes, loads and bed changes.
struct BEDSTA {
  // active-layer class fraction at coordinate slot j of working section i (DATATR binds it to PJN
  // of the loaded link: a window, nothing copied)
  LayerWindow<ShapedTable<float, "PJ", Order<2, 1, 0>, IMAX, NSLOT, Nnf>> PJ;
  // class thickness in the active layer at coordinate slot j (a window on BJN, as PJ)
  LayerWindow<ShapedTable<float, "BJ", Order<2, 1, 0>, IMAX, NSLOT, Nnf>> BJ;
  // class content of the storage layer below the active layer at coordinate slot j (a window on
  // CJN, as PJ)
  LayerWindow<ShapedTable<float, "CJ", Order<2, 1, 0>, IMAX, NSLOT, Nnf>> CJ;
  // parent-bed class fractions of working section i (loaded from PBED0N by DATATR)
  TableF<float, "PBED0", 1, IMAX, LINKS> PBED0;
  // active-layer class fractions of working section i for the current tube
  TableF<float, "PFRAC", 1, IMAX, LINKS> PFRAC;
  // active-layer multiplier of link L (read with the link record by TOPOLO; 0 -> tnalt); layer
  // thickness = ALTF*coarsest class diameter
  Table<float, "ALTF", LINKS> ALTF;
  // stored active-layer class fractions per coordinate slot of point I (written by DATATR; the main
  // program reads it for the end-of-run gradation tables)
  ShapedTable<float, "PJN", Order<2, 1, 0, 3>, IMAX, NSLOT, Nnf, LINKS> PJN;
  // total sediment load (t/day) at point I summed over the tubes (SEDROUT; printed under "qstot"
  // in the station files and "SED LOAD" in the main listing)
  Table<float, "QSLOAD", IMAX, LINKS> QSLOAD;
  // bed class fractions of point I from the gradation curves (SEDRED), read by the main program
  Table<float, "BEDFRN", IMAX, Nnf + 1, LINKS> BEDFRN;
  // initial (parent) bed class fractions of point I (SEDRED; main program); DATATR loads PBED0 from
  // it
  Table<float, "PBED0N", IMAX, Nnf + 1, LINKS> PBED0N;
  // bed change (ft, + deposition) of tube t at point I in the last sediment sub-step of the step
  // (SEDLOD, the tube's DZB at the end of the section); the time loop averages it over the tubes
  // into BEAVG
  Table<float, "DZTUB", IMAX, LINKS, NTUBE> DZTUB;
  // most parts the bed transport of a step of link L has been routed in so far, for the stability
  // of the explicit bed update (SEDROUT; 0 none: one part a sub-step), as the listing reported
  Table<int, "NPARTS", LINKS> NPARTS;
  // initial median diameter (ft) of point I from the gradation curves (SEDRED)
  Table<float, "D50INI", IMAX, LINKS> D50INI;
  // current median diameter (ft) of point I (column "D50", printed in mm)
  Table<float, "D50", IMAX, LINKS> D50;
  Table<float, "DKS", IMAX, LINKS> DKS;  // roughness size of point I = D84 (DIST), used by ROUGH1
  // mean over the stream tubes of DZTUB, the bed change of the step at point I (ft) (column "BEAVG
  // " of the page table)
  Table<float, "BEAVG", IMAX, LINKS> BEAVG;
  // sediment load (t/day, all classes) carried by tube t at network point I of link L at the end of
  // the last sub-step (SEDLOD); summed over the tubes into the point's load by SEDROUT
  Table<float, "QTUBLK", IMAX, LINKS, NTUBE> QTUBLK;
  // thickness (ft) of class k in the active layer of the current tube at working section i (TIMESTP
  // builds it from the points, SEDLOD updates it, TUBELOD writes it back to the slots of the tube)
  TableF<float, "BACT", 1, IMAX, LINKS> BACT;
  // thickness (ft) of class k in the storage layer of the current tube at working section i
  // (deposits buried below the active layer; TIMESTP, SEDLOD; written back to the slots by TUBELOD)
  TableF<float, "CBED", 1, IMAX, LINKS> CBED;
  // sediment volume (ft3 of solids per sub-step) of class k carried out of working section i by the
  // current tube (capacity, limited by supply) (SEDLOD; the supply of working section i+1, that of
  // the last one is QSOUT)
  TableF<float, "VCAP", 1, IMAX, LINKS> VCAP;
  // active-layer thickness (ft) of the current link = ALTF(LCUR)*dD(Nf), set by TIMESTP at every
  // sub-step, read by SEDLOD
  float ALT;
  // bed change (ft, + deposition) of the current tube at working section i in the sub-step (SEDLOD;
  // applied by TUBELOD through RAISE/DEEPEN)
  Table<float, "DZB", IMAX> DZB;
};

// SUSSTA: suspended-load state (subsystem 4).
struct SUSSTA {
  // pick-up rate of class K in tube J = WID*WFALL*CA (ft2/s, SOMAIN), used by REACT
  Table<float, "ERSRC", IMAX, LINKS, Nnf, NTUBE> ERSRC;
  // deposition rate coefficient |WID*WFALL*ALF| (ft2/s, SOMAIN), used by REACT
  Table<float, "DEPCF", IMAX, LINKS, Nnf, NTUBE> DEPCF;
  // longitudinal dispersion coefficient of point I (unit 11 via POINTS, default CLONG; SOMAIN 5.93
  // h u* when ISUSP3 = 1, stored at network point II(L)+1-i of working section i)
  Table<float, "DLONG", IMAX, LINKS> DLONG;
  // transverse mixing coefficient of point I (unit 11 via POINTS, default CTRAN; SOMAIN 0.23 h u*
  // when ISUSP3 = 1)
  Table<float, "ETRAN", IMAX, LINKS> ETRAN;
  Table<float, "UTSO", IMAX, LINKS, NTUBE> UTSO;  // UTS of the previous step
  // tube area for the suspended load (AREAT, or AP/nstube when 0; within DISPER that of the current
  // sub-step, see ATSO, ATSN)
  Table<float, "ATS", IMAX, LINKS, NTUBE> ATS;
  Table<float, "QTS", IMAX, LINKS, NTUBE> QTS;  // tube discharge (QTUBE, or Q/nstube)
  Table<float, "UTS", IMAX, LINKS, NTUBE> UTS;  // tube velocity (VELT, or VEL)
  // initial suspended concentration of point I (unit-11 point record, m3/m3 = value/1e6)
  Table<float, "CON0", IMAX, LINKS> CON0;
  Table<float, "CSUSO", IMAX, LINKS, Nnf, NTUBE> CSUSO;  // CSUS before the current fractional step
  Table<float, "GSUSO", IMAX, LINKS, Nnf, NTUBE> GSUSO;  // GSUS before the current fractional step
  // suspended volumetric concentration of class K in tube J at point I (<= 0.01/Nf)
  Table<float, "CSUS", IMAX, LINKS, Nnf, NTUBE> CSUS;
  // streamwise concentration gradient (transported with CSUS; limited to +-1e-7 by REACT/TRANS)
  Table<float, "GSUS", IMAX, LINKS, Nnf, NTUBE> GSUS;
  // tube depth for the suspended load (DEPT of the tube, RH of the point when 0), set by DISPER,
  // read by TRANS
  Table<float, "HTS", IMAX, LINKS, NTUBE> HTS;
  // tube width for the suspended load (WIDT, WIDTH/nstube when 0; TRANS replaces 0 by ATS/HTS)
  Table<float, "WTS", IMAX, LINKS, NTUBE> WTS;
  // work concentration of the current class and tube during advection (node conditions, ADVECT)
  Table<float, "CWK", IMAX, LINKS> CWK;
  // work gradient of the current class and tube during advection (node conditions, ADVECT)
  Table<float, "GWK", IMAX, LINKS> GWK;
  // Tube areas of the step's start and end (per point I, link L, tube J); over the sub-steps of
  // DISPER, ATS goes from ATSO to ATSN in equal parts:
  // ATS of the previous step (the new one at the first suspended-load step), set by DISPER
  Table<float, "ATSO", IMAX, LINKS, NTUBE> ATSO;
  // ATS of the step (AREAT, or AP/nstube when 0), set by DISPER
  Table<float, "ATSN", IMAX, LINKS, NTUBE> ATSN;
  // current sub-step of DISPER (1..NSUBS); ATS = ATSO + (ATSN-ATSO)*ISUBS/NSUBS while its processes
  // run
  int ISUBS;
  int NSUBS;  // number of sub-steps of the current DISPER call
  // Exchange of the step between the suspension and the bed, per point I, link L, class K, tube J:
  // volume per foot of channel (ft3/ft) that REACT moved from the bed into the suspension over the
  // step's sub-steps (pick-up less deposition, sum of ATS*(C-C0)); zeroed by DISPER, handed to the
  // bed-material continuity (SEDLOD, source form)
  Table<float, "EXVOL", IMAX, LINKS, Nnf, NTUBE> EXVOL;
  // volume (ft3) that the bed of the tube gave to the suspension over the step as the continuity
  // booked it (SEDLOD, source form; after the supply limit); zeroed by DISPER
  Table<float, "EXBED", IMAX, LINKS, Nnf, NTUBE> EXBED;
};

// LAYERN: the bed layers stored per point: class thickness of the active layer and class content of
// the storage layer below it, per coordinate slot.
struct LAYERN {
  // stored active-layer class thickness per coordinate slot of point I
  ShapedTable<float, "BJN", Order<2, 1, 0, 3>, IMAX, NSLOT, Nnf, LINKS> BJN;
  // stored storage-layer class content per coordinate slot of point I
  ShapedTable<float, "CJN", Order<2, 1, 0, 3>, IMAX, NSLOT, Nnf, LINKS> CJN;
};

// RUNCTL: start-up and run-control cards: the card last read, titles, station files, derived
// counts, tolerances as read and the first errors counted.
struct RUNCTL {
  Text<2> CTAG;  // label of the card last read (columns 1-2)
  // title lines of the deck last read, 7 words of 8
  Table<Text<8>, "TITLE", NTITLE, NTITLEW> TITLE;
  Table<Text<20>, "STAFIL", itexil> STAFIL;  // file name of output station J (control file)
  int JNSECS;                                // declared number of section records (printed only)
  int JNODESI;                               // JNODES+1
  int JNODES2;                               // 2*JNODES
  int JIMAXM1;                               // JIMAX-1
  int IPSECT;                                // print switch, printed only
  float EPSDYN;    // node-correction tolerance of a pseudo-time step (as read)
  float EPSWIT;    // stage tolerance of the steady walk (ft)
  Text<6> TUNITW;  // time-unit word "   day", "  hour", "minute", "second"
  // highest stage of the run at point I (ft), -9999 at start
  Table<float, "YMAX", IMAX, LINKS> YMAX;
  Table<float, "TALWGI", IMAX, LINKS> TALWGI;  // thalweg of point I as read (ft), from POINTS
  // The first errors that ERRWAR counted (number, identifiers, value), kept
  // for the reason of the stop that ends the run on them (standard error).
  struct ErrorLog {
    static constexpr int KEEP = 20;
    int count;  // errors kept (at most KEEP; NERR counts them all)
    struct Entry {
      int no, id1, id2;
      float param;
    } e[KEEP];
  } ERRLOG;
  // How far the start-up has checked the file set of the control file: 0 not
  // at all (a routine run without start-up), 1 the start-up outputs only (the
  // station count was not known), 2 every name of the run.
  int FSETCHK;
  // Line numbers (unit 5) of the dimension card and the switch card, for the
  // diagnostics of declared counts beyond the capacities.
  int LINEDM, LINESW;
};

// PREPAR: values set by the preparatory phase for the time loop: tolerance, the viscosity table,
// the next time-step change and the first-step mode.
struct PREPAR {
  float DQTOL;                         // discharge tolerance of the time loop (1.0)
  Table<float, "TEMPT", NVISC> TEMPT;  // viscosity table: water temperature (degF)
  Table<float, "VISCT", NVISC> VISCT;  // viscosity table: kinematic viscosity (ft2/s)
  int JCHG;                            // next time-step change pair of the time loop
  int MODEFS;                          // first-step mode: IFIRST when 1 or 2, else 0
};

// TLOOP: state of the time loop, its printed output and the end of run.
struct TLOOP {
  float STFLAG;  // status of the step: 1.0, then the node solver's (0.0 singular)
  // node group whose matrix the node solver found singular (NODES1, TNODES1, with STFLAG 0.0; named
  // by the stop 1984)
  int SINGRP;
  int MODEW;                       // walk mode of the step: first-step mode at step 1, else 0
  float EPSY;                      // stage tolerance of the current step level (ft)
  float DQNMAX;                    // largest discharge change of the last cycle (cfs)
  int NLINE;                       // line counter of the page table
  float FR2;                       // squared Froude number of the row printed last
  Table<float, "CON", NTUBE> CON;  // suspended concentration per tube at a station point
  Table<float, "PRVA", IMAX, IMAX> PRVA;  // work matrix handed to PRAVEN (suspended-load step)
  Table<float, "PRVB", IMAX> PRVB;        // work vector handed to PRAVEN
  Table<float, "PRVX", IMAX> PRVX;        // work vector handed to PRAVEN
};

// SECREC: section records of the hydraulic input as READCRO read them.
struct SECREC {
  // Section table of READCRO: record k = 1..NSECR in the order read, kept for
  // the run (several points may share one record).
  int NSECR;                                    // number of section records read
  Table<int, "SECNUM", NSECS> SECNUM;           // section number (last one's sign removed)
  Table<int, "NPTSEC", NSECS> NPTSEC;           // number of points of the record (<= 497)
  TableF<float, "XREC", 1, NSECS, NXMAX> XREC;  // station (ft) of point j, after scale and units
  TableF<float, "ZREC", 1, NSECS, NXMAX> ZREC;  // elevation (ft) of point j, after shift and units
  Table<float, "XBLR", NSECS> XBLR;             // left bank limit station (ft)
  Table<float, "XBRR", NSECS> XBRR;             // right bank limit station (ft)
  Table<float, "ZHARDR", NSECS> ZHARDR;         // non-erodible elevation (ft)
  Table<float, "ZFILLR", NSECS> ZFILLR;         // deposition ceiling elevation (ft)
  Table<float, "CLOCR", NSECS> CLOCR;           // local-loss coefficient
  Table<int, "NSUBR", NSECS> NSUBR;             // subsection count (0 = none read yet)
  TableF<float, "XSUBR", 1, NSECS, NSUBS> XSUBR;  // right boundary station of each subsection
};

// SEDINP: values of the sediment input, the fall velocity and the grain statistics.
struct SEDINP {
  // water temperature (degF) copied from TEMP by FALLVEL; read by the Yang and Toffaleti formulas
  float TEMPF;
  float D16;  // D16 (ft) of the working section last given to DIST
  float D84;  // D84 (ft) of the working section last given to DIST (also stored in DKS)
};

// SERIES: boundary, lateral and sediment series kept by INFLOW between its calls.
struct SERIES {
  // Boundary, lateral and sediment series kept by INFLOW between its calls:
  // the newest level (time TDAT) and the previous one (time TDATO).
  Table<float, "VNEW", NODES2> VNEW;       // boundary series at the newest level
  Table<float, "VOLD", NODES2> VOLD;       // boundary series at the previous level
  float TDATO;                             // time (days) of the previous level
  float TEMPO;                             // water temperature (degF) of the previous level
  Table<float, "CVAL", NCSERS> CVAL;       // concentration series as read (ppm)
  Table<float, "CNEW", NCSERS, Nnf> CNEW;  // inflow concentration (series, class), newest level
  Table<float, "COLD", NCSERS, Nnf> COLD;  // inflow concentration (series, class), previous level
  Table<float, "QLNEW", NLATR> QLNEW;      // lateral inflow of record m (cfs/ft), newest level
  Table<float, "QSNEW", NLATR> QSNEW;      // lateral sediment of record m (ft3/step), newest level
  Table<float, "QLOLD", IMAX, LINKS> QLOLD;  // lateral inflow at point I of link L, previous level
  // lateral sediment at point I of link L, previous level
  Table<float, "QSLOLD", IMAX, LINKS> QSLOLD;
  Table<int, "SUSLIM", LINKS> SUSLIM;  // first class too coarse for suspension on link L (0: none)
  Table<float, "FS", LINKS> FS;        // suspended share of the tributary load entering link L
  float TSUSL;  // data time (input units) of the last suspended-load level read
  float TLATL;  // data time (input units) of the last lateral-inflow level read
};

// GEOWK: geometry and friction values kept per point by GEOBRA and per working section by GEOMTRY.
struct GEOWK {
  // wetted-perimeter derivative dP/dY = 2(A/R at Y - A/R at Y-0.5) of point I (GEOBRA)
  Table<float, "DPDY", IMAX, LINKS> DPDY;
  // first nonzero hydraulic radius of point I, kept for the run (GEOBRA fallback of a zero radius)
  Table<float, "RHOLD", IMAX, LINKS> RHOLD;
  // water-surface width (ft) of working section i between the water edges of its wet stretches at
  // the last GEOMTRY stage (divisor of the hydraulic depth)
  Table<float, "BSEC", IMAX> BSEC;
};

// NETSOL: unsteady network solver: the link relations of the double sweep and the node system
// storage.
struct NETSOL {
  // Link relations of the unsteady double sweep (LINKS1; read by LODMAT,
  // DSBC, DSBC2 and LINKS2), kept from one iteration to the next: a relation
  // whose determinant is zero is not recomputed. Entry 1 of each link holds
  // the relations of its two ends.
  //   dQ(I)   = X1*dY(I) + X2 + X3*dY(II)
  //   dQ(II)  = Y1*dY(I) + Y2 + Y3*dY(II)
  //   dY(I+1) = P1*dY(I) + P2*dQ(I) + P3      (reach I)
  Table<float, "X1", IMAX, LINKS> X1;
  Table<float, "X2", IMAX, LINKS> X2;
  Table<float, "X3", IMAX, LINKS> X3;
  Table<float, "Y1", IMAX, LINKS> Y1;
  Table<float, "Y2", IMAX, LINKS> Y2;
  Table<float, "Y3", IMAX, LINKS> Y3;
  Table<float, "P1", IMAXM1, LINKS> P1;
  Table<float, "P2", IMAXM1, LINKS> P2;
  Table<float, "P3", IMAXM1, LINKS> P3;
  // Node-system storage of the network solvers, owned by the time loop for
  // the whole run and handed to NODES1 / TNODES1 at every call with
  // NMAX = JMAXG and NGRMAX = JNGROUP (layout in hydraulics/nodes.h).
  struct NodeSystem {
    double L[MAXG * MAXG];           // lower block of the group being solved
    double D[MAXG * MAXG];           // diagonal block (inverted in place)
    double U[MAXG * MAXG];           // upper block
    double R[MAXG];                  // right side; work vector
    double E[MAXG * MAXG * NGROUP];  // E_g, slice g at (g-1)*JMAXG*JMAXG
    double F[MAXG * NGROUP];         // F_g, column g at (g-1)*JMAXG
    double W1[MAXG];                 // work of INVERT
    int W2[MAXG];
    int W3[MAXG];
    int W4[MAXG];
    float DET;  // determinant of the last block inverted, 0.0 singular
  } NODSYS;
};

// TSOLV: steady network solver of mode 2.
struct TSOLV {
  // Steady network solver of mode 2 (hydraulics/tlinks.h, tnodes.h). TLINKS1
  // keeps the values of the point it treated last, for the reach above it:
  // at the start of a link they hold the last point of the previous link.
  struct TLinksLast {
    float Q;     // discharge
    float QQ;    // Q*|Q|
    float F;     // Q^2 T / (g A^3)
    float X;     // Q*|Q| K' / K^3
    float G;     // Q / (g A^2)
    float H;     // Q^2 / (2 g A^2)
    float K2;    // K^2
    float APHA;  // energy coefficient
    float FR2;   // squared Froude number APHA*F
  } TLAST;
  // regime of point I of link L in the steady solver (hydraulics/tlinks.h: bits SUPER,
  // CRITICAL, UNIFORM, SITE), kept from one iteration and one step to the next
  Table<int, "IREGM", IMAX, LINKS> IREGM;
  // relation of a point in a supercritical stretch: dY(I) = SA*dQ + SB (TLINKS1, TLINKS2)
  Table<float, "SA", IMAX, LINKS> SA;
  Table<float, "SB", IMAX, LINKS> SB;
  // largest stage correction of the last TLINKS2 over every point, and its link and point
  float DYPMAX;
  int LDYP, IDYP;
};

// PROFIL: steady water-surface profiles of the working set (STEPMTD, BACKWTR and the depth
// searches).
struct PROFIL {
  // working set (DATATR): bank limit stations of working section i (ft)
  Table<float, "XBL", IMAX> XBL;  // left bank limit (from XBLN, second step on)
  Table<float, "XBR", IMAX> XBR;  // right bank limit (from XBRN, second step on)
  // steady profile (WSELIMT, CRITCLD, NORMALD, SEQUENT; working sections i)
  Table<float, "ZMIN", IMAX> ZMIN;    // lowest elevation of the section points (ft)
  Table<float, "ZMAX", IMAX> ZMAX;    // highest elevation of the section points (ft)
  Table<float, "ZTOP", IMAX> ZTOP;    // top of the depth searches (ft), raised by 20 ft steps
  Table<float, "WSC", IMAX> WSC;      // critical water-surface elevation (ft)
  Table<float, "DC", IMAX> DC;        // critical depth WSC - ZBOT (ft)
  Table<float, "WSN", IMAX> WSN;      // normal water-surface elevation (ft; 99999 none)
  Table<float, "DN", IMAX> DN;        // normal depth (ft; 999.9 when the bed does not fall)
  Table<float, "WSSEQ", IMAX> WSSEQ;  // sequent water-surface elevation (ft)
  Table<float, "DSEQ", IMAX> DSEQ;    // sequent depth (ft)
  Table<float, "FR", IMAX + 1> FR;    // Froude number as last set; entry NXS+1 repeats NXS
  float GRAVS;                        // gravity of the steady profile, 32.2 ft/s2
  float TOLWS;                        // tolerance of the profile searches (0.01)
  float CMAN;                         // Manning constant of English units (1.486)
  // standard step (BACKWTR, FRLOSS): the computed section 1 and the known 2
  float A1, R1, K1;                 // area, hydraulic radius, conveyance of section J
  float A2, R2, K2;                 // the same of section K
  float XLEN;                       // reach length of the step (ft)
  int IFRLOS;                       // friction-loss averaging (1: mean friction slope)
  Table<float, "DSEC", IMAX> DSEC;  // flow depth WSE - ZBOT of the profile (ft)
  float WSTRY;                      // trial elevation, kept into the next step (ft)
  Text<5> PTYPE;                    // profile type of the last step ("M1M2 ", "S2   ", ...)
  float HCOMP, HASS, HF;            // required and trial heads, friction loss (ft)
  // profile sweep (STEPMTD)
  Table<float, "EG", IMAX> EG;      // energy-grade elevation after the profile (ft)
  Text<4> FSUP, FSUB;               // "YES "/"NO  ": supercritical / subcritical handling
  int NCTRL;                        // control sections registered in this profile
  Table<int, "ICTRL", IMAX> ICTRL;  // section of control k
  float WSCTL, DCTL;                // stage and depth kept for the next control section
};

// WALK: steady walk over the network (control/steadywalk.h).
struct WALK {
  // Steady walk of modes 3 and 4 and of the first-step profile (control/
  // steadywalk.h). ITW, RELAX, DYBEST and BESTIT start afresh with every
  // walk; the tables keep the previous walk's contents until overwritten.
  int ITW;       // iteration of the walk (1 in the first)
  float RELAX;   // relaxation of the junction corrections
  float DYBEST;  // lowest largest mismatch so far (ft), 1000 at the start
  int BESTIT;    // iteration that gave DYBEST (0: none in this walk)
  Table<float, "QBEST", IMAX, LINKS> QBEST;  // discharge of every point at the best iteration
  Table<float, "YBEST", IMAX, LINKS> YBEST;  // stage of every point at the best iteration
  Table<int, "LKNOWN", LINKS> LKNOWN;        // discharge set-up: inflow of link L known
  Table<int, "LPASS", LINKS> LPASS;          // discharge set-up: link L passed its discharge on
  Table<float, "dymax1", LINKS> dymax1;      // |node mean - Y(II(L),L)| at the upstream node (ft)
  Table<float, "DYLINK", LINKS> DYLINK;      // the same difference with its sign (ft)
  Table<float, "DQLINK", LINKS> DQLINK;      // junction correction of link L, last iteration (cfs)
  // Nodes on the path of the recursive walks (1 while the walk works below
  // or above the node): a node met again on its own path closes a directed
  // cycle.
  Table<int, "NPATH1", NODES> NPATH1;  // discharge walk SEARCH1 / SEARCP1
  Table<int, "NPATH2", NODES> NPATH2;  // profile walk SEARCH2 / SEARCP2
};

// SEDCAP: transport capacity of one stream tube: the formula total and the working values of
// SEDLOD.
struct SEDCAP {
  float QSTOT;  // sum of QSK over the classes of the last transport-formula call (printed total)
  // Capacity step of one stream tube (SEDLOD): working values of the current
  // tube, rebuilt for every tube and sub-step.
  // total load (t/day, all classes) the current tube carries out of working section i
  Table<float, "QTOT", IMAX> QTOT;
  // bed change (ft, + deposition) of class k at the current working section, after the supply limit
  Table<float, "DZK", Nnf> DZK;
  // storage-layer class fractions of the current tube at working section i at its last refill from
  // storage
  TableF<float, "PSUB", 1, IMAX, LINKS> PSUB;
  // 1 = a pier station of working section i lies inside the current tube (pier coupling), else 0
  Table<int, "IBRG", IMAX> IBRG;
};

// SEDRTE: sediment routing of a link and at the nodes (PRAVEN, DATAND, TUBELOD, TIMESTP).
struct SEDRTE {
  Text<4> RMODE;  // routing mode word: "PRV " (network routing) from the first PRAVEN call on
  // solid volume (ft3 per sub-step) of class k arriving at the current node (DATAND)
  Table<float, "SUMK", Nnf> SUMK;
  // direction word of the bed change of working section i in the routing table ("DEPTH", TUBELOD)
  Table<Text<5>, "DIRLAB", IMAX> DIRLAB;
  // The stretch of slots of tube k at working section i (slots_within),
  // taken once per sub-step by TIMESTP while its tubes are routed (TSPANS 1):
  // the stations and tube boundaries do not change within a sub-step.
  TableF<int, "TSLO", 1, IMAX, NTUBE> TSLO;  // first slot of the stretch
  TableF<int, "TSHI", 1, IMAX, NTUBE> TSHI;  // last slot of the stretch (below TSLO: none)
  int TSPANS;  // 1 while TSLO/TSHI hold the stretches of the current sub-step
};

// SUSPWK: working values of the suspended-load routines (ADVECT, DISPER, SOURCE, SOMAIN).
struct SUSPWK {
  // Advection schedule of the current class and tube (ADVECT), per link L:
  Table<int, "IFROM", LINKS> IFROM;    // lowest point of link L whose new value is not yet known
  Table<int, "ITO", LINKS> ITO;        // highest point of link L whose new value is not yet known
  Table<int, "LDONEA", LINKS> LDONEA;  // 1 when link L is advected
  // 1 when the new value at the upstream end (point II) of link L is known
  Table<int, "LUPOK", LINKS> LUPOK;
  // 1 when the new value at the downstream end (point 1) of link L is known
  Table<int, "LDNOK", LINKS> LDNOK;
  Table<int, "NDONEA", NODES> NDONEA;  // 1 when node n needs no more mixing in this advection call
  // flow direction at end k of node n: +1 leaves the node, -1 arrives
  Table<int, "NDIR", NODES, KMAX> NDIR;
  // point (1 or II) of the m-th leaving end of the node being mixed
  Table<int, "LEAVPT", KMAX> LEAVPT;
  int IPLAST;  // last point of the current sweep whose flow direction was taken
  // dispersive flux of end k of the junction being balanced (DISPER)
  Table<float, "FLX", KMAX> FLX;
  // Bed exchange of the current tube (SOURCE -> SOMAIN):
  Table<float, "CA", Nnf> CA;    // reference concentration of class K (volumetric)
  Table<float, "ALF", Nnf> ALF;  // deposition factor of class K
  float D90;                     // 90th-percentile diameter of the working section (ft, from DIST)
};

struct State : RUNPAR,
               NETTOP,
               TIMEST,
               OUTSTA,
               BNDRY,
               PTSTAT,
               PTDATA,
               SECSTO,
               PIERS,
               WORKSET,
               TUBES,
               NODEWK,
               SEDCLS,
               BEDSTA,
               SUSSTA,
               LAYERN,
               RUNCTL,
               PREPAR,
               TLOOP,
               SECREC,
               SEDINP,
               SERIES,
               GEOWK,
               NETSOL,
               TSOLV,
               PROFIL,
               WALK,
               SEDCAP,
               SEDRTE,
               SUSPWK {};

static_assert(std::is_trivially_default_constructible_v<State>);
static_assert(std::is_trivially_copyable_v<State>);

namespace detail {
extern State* g_state;
void allocate_state();
}  // namespace detail

// The state of the run. Allocated (all zero) on first use.
inline State& st() {
  if (!detail::g_state) [[unlikely]]
    detail::allocate_state();
  return *detail::g_state;
}

// Drops the state and allocates a fresh all-zero one.
void reset_state();

// Sizes the tables of the section slots and the bed layers to the deck once
// its input is read: the points of the longest link, the slots of the
// largest section and the size classes, instead of their capacities. The
// layer tables keep a slot's classes together, then the slots of a section,
// then the points of a link. The values already stored keep their places
// in the tables.
void shape_deck_tables();

}  // namespace kav
