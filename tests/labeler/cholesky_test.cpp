// Factorisation and inversion of packed symmetric matrices.
#include "labeler/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Packed = std::vector<double>;

double At(const Packed& a, int32_t r, int32_t c) {
    return c <= r ? a[PackedIndex(r, c)] : a[PackedIndex(c, r)];
}

TEST(CholeskyTest, TwoByTwoExample) {
    Packed a = {4, 2, 5};
    ASSERT_EQ(CholeskyFactor(a.data(), 2), 0);
    EXPECT_EQ(a, (Packed{2, 1, 2}));
    ASSERT_EQ(InvertFromFactor(a.data(), 2), 0);
    EXPECT_EQ(a, (Packed{5.0 / 16, -2.0 / 16, 4.0 / 16}));
}

TEST(CholeskyTest, SingularAndIndefiniteMatrices) {
    struct Case {
        Packed a;
        int32_t order;
        int rc;
    } cases[] = {
        {{1, 1, 1}, 2, 1},                // zero residual in the last row
        {{1, 1, 1, 0, 0, 2}, 3, 1},       // zero residual, divisor of the next row
        {{0, 0, 1}, 2, 1},                // zero first element
        {{1, 2, 1}, 2, 2},                // negative residual
        {{-1}, 1, 2},                     // negative first element
        {{1, 0, 1, 0, 0, 1e-300}, 3, 0},  // small but positive
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CholeskyFactor(cases[i].a.data(), cases[i].order), cases[i].rc) << "case " << i;
}

TEST(CholeskyTest, InversionRefusesAZeroDiagonal) {
    Packed factor = {2, 1, 0};
    EXPECT_EQ(InvertFromFactor(factor.data(), 2), 1);
}

// A random positive definite matrix of order 50, M * M^T + I: the factor
// rebuilds it and the inverse times it gives the identity.
TEST(CholeskyTest, FactorAndInverseOfOrderFifty) {
    constexpr int32_t n = 50;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> m(n * n);
    for (double& x : m) x = value(rng);
    Packed a(n * (n + 1) / 2);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c <= r; ++c) {
            double sum = r == c ? 1.0 : 0.0;
            for (int32_t k = 0; k < n; ++k) sum += m[r * n + k] * m[c * n + k];
            a[PackedIndex(r, c)] = sum;
        }

    Packed factor = a;
    ASSERT_EQ(CholeskyFactor(factor.data(), n), 0);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c <= r; ++c) {
            double sum = 0.0;
            for (int32_t k = 0; k <= c; ++k)
                sum += factor[PackedIndex(r, k)] * factor[PackedIndex(c, k)];
            EXPECT_NEAR(sum, At(a, r, c), 1e-10 * std::fabs(At(a, r, r))) << r << " " << c;
        }

    Packed inverse = factor;
    ASSERT_EQ(InvertFromFactor(inverse.data(), n), 0);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
            double sum = 0.0;
            for (int32_t k = 0; k < n; ++k) sum += At(inverse, r, k) * At(a, k, c);
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-8) << r << " " << c;
        }
}

}  // namespace
