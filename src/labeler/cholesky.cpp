#include "labeler/cholesky.h"

#include <cmath>

int CholeskyFactor(double* a, int32_t order) {
    for (int32_t i = 0; i < order; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            double& aij = a[PackedIndex(i, j)];
            for (int32_t k = 0; k < j; ++k) aij = aij - a[PackedIndex(i, k)] * a[PackedIndex(j, k)];
            const double ajj = a[PackedIndex(j, j)];
            if (ajj == 0.0) return 1;
            aij = aij / ajj;
        }
        double& aii = a[PackedIndex(i, i)];
        for (int32_t k = 0; k < i; ++k) aii = aii - a[PackedIndex(i, k)] * a[PackedIndex(i, k)];
        if (aii < 0.0) return 2;
        aii = std::sqrt(aii);
    }
    // A zero residual in the last row is never tried as a divisor above, but
    // the inversion divides by it: the matrix is singular all the same.
    if (order > 0 && a[PackedIndex(order - 1, order - 1)] == 0.0) return 1;
    return 0;
}

int InvertFromFactor(double* a, int32_t order) {
    // X = L^-1, column by column; column i of X replaces column i of L, whose
    // later columns are still L when column i is formed.
    for (int32_t i = 0; i < order; ++i) {
        const double lii = a[PackedIndex(i, i)];
        if (lii == 0.0) return 1;
        const double xii = 1.0 / lii;
        a[PackedIndex(i, i)] = xii;
        for (int32_t r = i + 1; r < order; ++r) {
            double& xri = a[PackedIndex(r, i)];
            xri = -xri * xii;
            for (int32_t k = i + 1; k < r; ++k)
                xri = xri - a[PackedIndex(r, k)] * a[PackedIndex(k, i)];
            xri = xri / a[PackedIndex(r, r)];
        }
    }
    // X^T * X, row by row; row j of the product replaces row j of X, which
    // the later rows no longer read.
    for (int32_t j = 0; j < order; ++j) {
        for (int32_t c = 0; c <= j; ++c) {
            double sum = a[PackedIndex(j, j)] * a[PackedIndex(j, c)];
            for (int32_t k = j + 1; k < order; ++k)
                sum = sum + a[PackedIndex(k, j)] * a[PackedIndex(k, c)];
            a[PackedIndex(j, c)] = sum;
        }
    }
    return 0;
}
