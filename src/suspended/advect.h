// Advection of the suspended load along the stream tubes of the network by
// characteristics traced back over one sub-step, with the concentrations
// mixed at the junctions in proportion to the tube discharges.
#pragma once

#include <memory>

#include "common/state.h"

namespace kav {

// The work concentrations and gradients of one class and tube during the
// advection: CWK, GWK of the state, or a thread's own tables of their shape.
using AdvectWorkC = decltype(State::CWK);
using AdvectWorkG = decltype(State::GWK);

// The advection of tube J over the sub-step in hand: the cells of every link
// and the water crossing every face, traced through the links and nodes
// once, for every class (the water a face takes does not depend on the
// class). run(K) then advects class K as ADVECT does; the classes are
// independent of each other (each call keeps its own work values), and calls
// for several classes may run at once when each has work tables of its own
// (run(K, cwk, gwk): the node conditions' values on entry, the new values
// before the negatives are set to 0 on return, as CWK and GWK for run(K)).
class TubeAdvection {
 public:
  explicit TubeAdvection(int J);
  ~TubeAdvection();
  TubeAdvection(const TubeAdvection&) = delete;
  TubeAdvection& operator=(const TubeAdvection&) = delete;
  void run(int K) const;
  void run(int K, AdvectWorkC& cwk, AdvectWorkG& gwk) const;
  struct Work;

 private:
  int J_;
  std::unique_ptr<Work> w_;
};

// ADVECT(K, J): advects CSUS and GSUS of class K in tube J over DTSUS at
// every point of every link. The boundary points hold the values set by the
// node conditions in CSUS, GSUS, CWK and GWK on entry.
void ADVECT(const int& K, const int& J);

}  // namespace kav
