// Factorisation and inversion of a symmetric positive definite matrix held as
// its packed lower triangle: element (r, c), c <= r, at r * (r + 1) / 2 + c.
// Both work in place, in double precision, in the order the re-estimation
// of the prototypes depends on for its exact results.
#pragma once

#include <cstdint>

// Index of element (r, c), c <= r, of a packed lower triangle.
constexpr int32_t PackedIndex(int32_t r, int32_t c) {
    return r * (r + 1) / 2 + c;
}

// Replaces a by its lower factor L (L * L^T = a). Returns 0; 1 when a
// divisor a(j, j) is exactly 0, including a zero residual in the last row;
// 2 when a residual is negative.
int CholeskyFactor(double* a, int32_t order);

// Replaces the factor L by the inverse of L * L^T: first X = L^-1 column by
// column, then X^T * X row by row. Returns 0; 1 when a diagonal element of
// L is exactly 0 (a factor CholeskyFactor never gives).
int InvertFromFactor(double* a, int32_t order);
