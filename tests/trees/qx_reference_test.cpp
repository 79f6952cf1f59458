// Qx results on realistic leaves (50 components, 4, 57 and 400 vectors of
// widely spread values) against a table of exact doubles. The table comes
// from data/qx_reference.py, which computes in exact rationals and rounds as
// the extended-precision code must: a result that is right only in double
// precision differs from it in the last bits of many values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "trees/qx.h"

namespace {

#include "data/qx_reference.inc"

constexpr int kDimension = 50;
using Vector = std::vector<int16_t>;

// The generator of data/qx_reference.py: a 32-bit linear congruential
// generator whose values are bits 8 to 31 of the state.
class Generator {
  public:
    explicit Generator(uint32_t seed) : state_(seed) {}
    uint32_t Uniform(uint32_t k) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) % k;
    }

  private:
    uint32_t state_;
};

// Per component a mean and a spread, then each value the mean plus a sum of
// four uniforms scaled to the spread (as the script draws them).
std::vector<Vector> LeafVectors(uint32_t seed, int count) {
    Generator g(seed);
    int32_t means[kDimension];
    int32_t spreads[kDimension];
    for (int i = 0; i < kDimension; ++i) {
        means[i] = static_cast<int32_t>(g.Uniform(24001)) - 12000;
        spreads[i] = 10 + static_cast<int32_t>(g.Uniform(7991));
    }
    std::vector<Vector> vectors(count, Vector(kDimension));
    for (Vector& v : vectors) {
        for (int i = 0; i < kDimension; ++i) {
            int32_t s4 = 0;
            for (int k = 0; k < 4; ++k) s4 += static_cast<int32_t>(g.Uniform(2001));
            v[i] = static_cast<int16_t>(means[i] - spreads[i] + spreads[i] * s4 / 4000);
        }
    }
    return vectors;
}

// Leaf k of the table (0 A, 1 B, 2 C) in the moments state.
std::unique_ptr<Qx> Leaf(int k) {
    auto q = std::make_unique<Qx>();
    q->Allocate(kDimension, 0);
    for (const Vector& v : LeafVectors(kQxSeeds[k], kQxSizes[k])) q->Accumulate(v.data());
    q->Compute_Moments();
    return q;
}

std::string Hex(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Every component must equal the table's value exactly.
void ExpectExact(const double* got, const double* want, const std::string& what) {
    std::string wrong;
    int count = 0;
    for (int i = 0; i < kDimension; ++i) {
        if (got[i] == want[i]) continue;
        if (++count <= 4)
            wrong += " [" + std::to_string(i) + "] " + Hex(got[i]) + " not " + Hex(want[i]);
    }
    EXPECT_EQ(count, 0) << what << ":" << wrong;
}

TEST(QxReference, MomentsOfEachLeaf) {
    const double* sums[3] = {kQxSumA, kQxSumB, kQxSumC};
    const double* means[3] = {kQxMeanA, kQxMeanB, kQxMeanC};
    const double* variances[3] = {kQxVarianceA, kQxVarianceB, kQxVarianceC};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kQxSizes[k]);
        auto q = Leaf(k);
        ASSERT_EQ(q->count(), kQxSizes[k]);
        // The sums are exact: they show that the vectors are the script's.
        for (int i = 0; i < kDimension; ++i) ASSERT_EQ(q->sum()[i], sums[k][i]) << i;
        ExpectExact(q->first_moment(), means[k], "means");
        ExpectExact(q->second_moment(), variances[k], "variances");
    }
}

TEST(QxReference, MergesOfLeavesOfVeryDifferentSizes) {
    auto abc = Leaf(0);
    ASSERT_EQ(abc->add(*Leaf(1)), 0);
    ASSERT_EQ(abc->add(*Leaf(2)), 0);
    EXPECT_EQ(abc->count(), kQxSizes[0] + kQxSizes[1] + kQxSizes[2]);
    ExpectExact(abc->first_moment(), kQxMeanABC, "means of A + B + C");
    ExpectExact(abc->second_moment(), kQxVarianceABC, "variances of A + B + C");
    ExpectExact(abc->sum(), kQxSumABC, "sums of A + B + C");

    auto ca = Leaf(2);
    ASSERT_EQ(ca->add(*Leaf(0)), 0);
    ExpectExact(ca->first_moment(), kQxMeanCA, "means of C + A");
    ExpectExact(ca->second_moment(), kQxVarianceCA, "variances of C + A");
    ExpectExact(ca->sum(), kQxSumCA, "sums of C + A");
}

TEST(QxReference, Distortions) {
    // Sets 0 to 2 are the leaves, 3 the merge of the first two.
    std::unique_ptr<Qx> sets[4] = {Leaf(0), Leaf(1), Leaf(2), Leaf(0)};
    ASSERT_EQ(sets[3]->add(*Leaf(1)), 0);
    for (size_t p = 0; p < std::size(kQxDistortionPairs); ++p) {
        const int x = kQxDistortionPairs[p][0];
        const int y = kQxDistortionPairs[p][1];
        EXPECT_EQ(Hex(sets[x]->Distortion(*sets[y])), Hex(kQxDistortions[p])) << x << " " << y;
    }
}

TEST(QxReference, Inversions) {
    auto a = Leaf(0);
    ASSERT_EQ(a->Check_Matrix(), 0);
    ASSERT_EQ(a->Invert_Matrix(), 0);
    ExpectExact(a->second_moment(), kQxInverseA, "inverse variances of A");
    EXPECT_EQ(Hex(a->log_determinant()), Hex(kQxLogDetA));

    auto abc = Leaf(0);
    abc->add(*Leaf(1));
    abc->add(*Leaf(2));
    ASSERT_EQ(abc->Invert_Matrix(), 0);
    ExpectExact(abc->second_moment(), kQxInverseABC, "inverse variances of A + B + C");
    EXPECT_EQ(Hex(abc->log_determinant()), Hex(kQxLogDetABC));
}

}  // namespace
