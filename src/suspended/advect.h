// Advection of the suspended load along the stream tubes of the network by
// characteristics traced back over one sub-step, with the concentrations
// mixed at the junctions in proportion to the tube discharges.
#pragma once

#include <memory>

namespace kav {

// The advection of tube J over the sub-step in hand: the cells of every link
// and the water crossing every face, traced through the links and nodes
// once, for every class (the water a face takes does not depend on the
// class). run(K) then advects class K as ADVECT does; the classes are
// independent of each other (each call keeps its own work values).
class TubeAdvection {
 public:
  explicit TubeAdvection(int J);
  ~TubeAdvection();
  TubeAdvection(const TubeAdvection&) = delete;
  TubeAdvection& operator=(const TubeAdvection&) = delete;
  void run(int K) const;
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
