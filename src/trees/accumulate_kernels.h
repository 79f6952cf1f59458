// The integer accumulation of one vector into a Qx's moments, in the plain
// form and in the fast form of AVX-512, which gives exactly its sums: for
// every value i, v[i] is added to first[i] and sum[i] and v[i] squared (in
// 32 bits, where the square of any 16-bit value fits) to second[i], all in
// 64 bits. The values are independent: the order of the adds within a vector
// changes no sum.
#pragma once

#include <cstdint>

struct MomentSums {
    int64_t* first;
    int64_t* sum;
    int64_t* second;
};

// In the form Kernels() names (AVX-512, else the plain loop).
void AccumulateIntegers(const int16_t* v, int32_t dimension, MomentSums sums);
void AccumulateIntegersPlain(const int16_t* v, int32_t dimension, MomentSums sums);
void AccumulateIntegersAvx512(const int16_t* v, int32_t dimension, MomentSums sums);
