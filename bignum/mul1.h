#pragma once
// Schoolbook products: the direct product of the number types for short results and the basecase of the
// 64-bit Karatsuba kernels. out[0, La+Lb) = A x B (the top word may be 0); lengths at least 1.

#include <cstdint>

void Mul1_c32i(uint32_t* out, const uint32_t* A, uint64_t La, const uint32_t* B, uint64_t Lb);
// Runs the running build's kernel (BMI2 MULX in the AVX2 build, portable 128-bit products elsewhere).
void Mul1_c64i(uint64_t* out, const uint64_t* A, uint64_t La, const uint64_t* B, uint64_t Lb);

void print_info_Mul1();
