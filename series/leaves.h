#pragma once
// Leaves of the series other than Pi's: a short range [a, b) (the terms k = a+1 .. b) evaluated
// directly in word arithmetic into caller buffers, each result with its residue modulo 2^61 - 1.
//
// P/Q/R leaves give Q = q(a+1)..q(b), R = r(a+1)..r(b) and P with P/Q = sum of
// sigma^(k-a-1) (p(k)/r(k)) prod_{j<=k} r(j)/q(j); the e and Huvent leaves have no R (r = 1).
// Single-term values are formed from 64-bit factors with 128-bit products; longer ranges combine halves
// with schoolbook products whose residues follow from their operands, which is what the engines'
// modular checks rely on. A buffer below a leaf's need raises the buffer error with the leaf's name.

#include <cstdint>

#include "bignum/basic_int.h"
#include "bignum/exact_float.h"
#include "series/series_classes.h"

// ---- P/Q/R leaves (slot 5 of their series) ----
void ArcCoth_BSR_End(const Series_ArcCoth& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                     BasicIntR& T2, uint64_t a, uint64_t b);
// x2 (2b+1) fits one word / needs two words; both give the same values.
void ArcCoth_BSR_End_small(BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t x2, uint64_t a, uint64_t b);
void ArcCoth_BSR_End_large(BasicIntR& P, BasicIntR& Q, BasicIntR& R, uint64_t x2, uint64_t a, uint64_t b);

void Zeta3_AZ2_BSR_End(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                       BasicIntR& T2, uint64_t a, uint64_t b);
void Zeta3_AZ1_BSR_End1(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                        BasicIntR& T2, uint64_t a, uint64_t b);
void Catalan_Lupas_BSR_End1(const nb_BSS_P2B3_Type0& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                            BasicIntR& T2, uint64_t a, uint64_t b);
void ArcSinlemn_BSR_End1(const Series_ArcSinlemn& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R, BasicIntR& T1,
                         BasicIntR& T2, uint64_t a, uint64_t b);
void EulerGamma_BM_C_BSR_End1(const Series_EulerGamma_BM_C& s, BasicIntR& P, BasicIntR& Q, BasicIntR& R,
                              BasicIntR& T1, BasicIntR& T2, uint64_t a, uint64_t b);

// ---- e leaves: exp(1) and exp(-1), ranges of at most 15 terms ----
void E_Taylor1_BSR_small(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b);
void E_Taylor2_BSR_small(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b);
void E_Taylor1_BSR_End_PQ1(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b);
void E_Taylor2_BSR_End_PQ1(BasicIntR& P, BasicIntR& Q, uint64_t a, uint64_t b);

// ---- Huvent's series of Catalan's constant: one term, P carries 2^(-6k) in its exponent ----
void Catalan_Huvent_BSR_End(ExactFloatR& P, ExactFloatR& Q, uint64_t a, uint64_t b);
