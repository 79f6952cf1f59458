// The terms of the bounds the fast full-Gaussian pass puts around every
// distance, formed once per pass and prototype (full_bounds.cpp); the pass
// itself is in label_simd.h. Declarations only: the instruction-set files
// include this.
#pragma once

#include <cstdint>

struct LabelJob;

// The most bands the bounds are formed for; beyond, every distance is formed
// in full.
constexpr int32_t kMaxFullBoundBands = 1024;

// One prototype's terms. With d the differences of a vector to the mean
// taken in `order` (d[i] = v[order[i]] - mean[i], exact in single
// precision), z = factor * d (factor lower triangular, row i holding
// columns 0 to i), S the single-precision sum of z[i]^2 over rows 0 to m - 1
// (any m; formed by multiply-adds) and N the single-precision sum of
// diagonal[i] * d[i]^2 (each product rounded, then added by a multiply-add):
//
//   fma(low_scale, S, fma(-spread, N, low_base)) <= D
//   fma(high_scale, S, fma(spread, N, high_base)) >= D   (m = bands only)
//
// for the plain form's distance D, each fma rounded once to single
// precision. The buffers are the caller's: bands values each, and
// bands * (bands + 1) / 2 for factor.
struct FullBoundTerms {
    int32_t* order;
    float* mean;
    float* diagonal;
    float* factor;
    float low_base, high_base;
    float low_scale, high_scale;
    float spread;
};

// Fills the terms of prototype k of the job; false (the terms unset) when
// the bounds do not hold for it: bands above kMaxFullBoundBands, a weight or
// factor not finite or of magnitude above 2^40, or a triangle that is not
// safely positive definite. Such a prototype's distance is formed in full.
bool FormFullBoundTerms(const LabelJob& job, int32_t k, FullBoundTerms& out);
