// The implicit diffusion steps of the suspended load: longitudinal
// dispersion along a link and transverse mixing between the stream tubes of
// a section, and the matrix inversion they use.
#pragma once

#include "common/state.h"

namespace kav {

// Work storage of the suspended-load step (the main program's arrays).
using SusMatrix = decltype(State::PRVA);
using SusVectorB = decltype(State::PRVB);
using SusVectorX = decltype(State::PRVX);

// INVERS1(A, N): replaces the N x N matrix A by its inverse (Gauss-Jordan in
// place, no pivoting; a zero pivot decouples its row).
void INVERS1(SusMatrix& A, int N);

// LONGDIFF(K, J, L, N, A, B, X): longitudinal dispersion over DTSUS of class
// K in tube J along link L of N = II(L) points alone, from the current GSUS
// and CSUS, with the conditions of its ends (suspended/diffuse.cpp); an end
// at a junction holds its concentration.
void LONGDIFF(const int& K, const int& J, const int& L, const int& N, SusMatrix& A, SusVectorB& B,
              SusVectorX& X);

// Longitudinal dispersion over DTSUS of class K in tube J on every link of
// the network at once: as LONGDIFF, with the ends at every junction one
// cell of the node, so that the links exchange across their junctions.
void LONGDIFF_NETWORK(const int& K, const int& J);

// TRANS(K, NT, A, B, X): transverse mixing over DTSUS of class K between
// the NT = nstube tubes at every point of every link: CSUS, then GSUS.
void TRANS(const int& K, const int& NT, SusMatrix& A, SusVectorB& B, SusVectorX& X);

// The tube widths that TRANS gives a point it mixes where WTS is 0 (tube
// area over depth), set for every point at once, as TRANS of any class
// would set them. After it TRANS writes no table that another class reads,
// and the classes can be mixed at the same time, each with its own A, B, X.
void TRANS_WIDTHS(const int& NT);

}  // namespace kav
