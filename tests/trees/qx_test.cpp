/*
 * Follows small Qx sets through accumulation, moments, merging and inversion, with vectors few
 * enough that the expected figures can be worked out by hand. Fill leaves a set with the raw sums
 * of the chosen mode, Moments carries it on to means and variances, and WithVariances then
 * overwrites the variances so that inversion meets chosen values. The order matters to Qx itself:
 * an inverted set takes no more vectors until it is cleared. Refusals return negative codes, while
 * the misuse cases at the end leave through a quit that CatchQuit turns into a value.
 */
#include "trees/qx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "quit_trap.h"
#include "tempdir.h"

namespace {

using Vector = std::vector<int16_t>;

// A Qx of the vectors' dimension in the given mode holding the vectors.
void Fill(Qx& q, int16_t usedoubles, const std::vector<Vector>& vectors) {
    // The first vector sets the dimension, so the list must not be empty, and the others need the
    // same length because Accumulate gets a bare pointer. A failed ASSERT here ends only this
    // helper; the calling test runs on.
    q.Allocate(static_cast<int32_t>(vectors.front().size()), usedoubles);
    for (const Vector& v : vectors) ASSERT_EQ(q.Accumulate(v.data()), 0);
}

// The same, turned into means and variances.
void Moments(Qx& q, const std::vector<Vector>& vectors) {
    Fill(q, 0, vectors);
    q.Compute_Moments();
}

TEST(QxTest, MomentsInBothModes) {
    for (int16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Qx q;
        Fill(q, mode, {{1, 2}, {3, 4}});
        q.Compute_Moments();
        EXPECT_EQ(q.count(), 2);
        // Both modes end in doubles: Compute_Moments turns the integer sums of mode 0 into moments
        // and switches usedoubles to 1.
        EXPECT_EQ(q.usedoubles(), 1);
        EXPECT_EQ(q.first_moment()[0], 2.0);
        EXPECT_EQ(q.first_moment()[1], 3.0);
        // The variance divides by the count, not by the count less one: 1 and 3 lie 1 from their
        // mean 2, so (1 + 1) / 2 = 1.
        EXPECT_EQ(q.second_moment()[0], 1.0);
        EXPECT_EQ(q.second_moment()[1], 1.0);
        EXPECT_EQ(q.sum()[0], 4.0);
        EXPECT_EQ(q.sum()[1], 6.0);
    }
}

TEST(QxTest, ExtremeComponentsAreAccumulatedExactly) {
    // Five squares of -32768 (2^30 each) pass the 32-bit range.
    Qx q;
    Fill(q, 0, std::vector<Vector>(5, Vector{-32768, 32767}));
    EXPECT_EQ(q.integer_second_moment()[0], 5 * 1073741824LL);
    EXPECT_EQ(q.integer_first_moment()[0], -5 * 32768LL);
    EXPECT_EQ(q.integer_sum()[1], 5 * 32767LL);
    EXPECT_EQ(q.integer_second_moment()[1], 5 * 32767LL * 32767LL);
    q.Compute_Moments();
    EXPECT_EQ(q.first_moment()[0], -32768.0);
    EXPECT_EQ(q.second_moment()[0], 0.0);

    Qx d;
    // Without Compute_Moments second_moment still holds the raw sum of squares, here 32768 * 32768
    // = 2^30; the variance of a single vector would be 0.
    Fill(d, 1, {{-32768}});
    EXPECT_EQ(d.second_moment()[0], 1073741824.0);
}

TEST(QxTest, ClearReusesTheArraysInTheGivenMode) {
    Qx q;
    Moments(q, {{100, -7}, {300, 9}});
    ASSERT_EQ(q.Invert_Matrix(), 0);
    // Clear has to undo the inversion, or the Accumulate calls below would be refused with -2. The
    // new values are far from 100 and 300, so a sum left over would shift the mean away from 2.
    q.Clear(0);
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.inverted(), 0);
    EXPECT_EQ(q.usedoubles(), 0);
    for (const Vector& v : {Vector{1, 2}, Vector{3, 4}}) ASSERT_EQ(q.Accumulate(v.data()), 0);
    q.Compute_Moments();
    EXPECT_EQ(q.first_moment()[0], 2.0);
    EXPECT_EQ(q.second_moment()[1], 1.0);
    EXPECT_EQ(q.sum()[1], 6.0);
}

TEST(QxTest, AccumulateRefusals) {
    const Vector v{1, 2};
    Qx empty;
    EXPECT_EQ(empty.Accumulate(v.data()), -1);
    Qx zero;
    zero.Allocate(0, 0);
    EXPECT_EQ(zero.dimension(), 0);
    EXPECT_EQ(zero.Accumulate(v.data()), -1);
    for (int16_t mode : {0, 1}) {
        Qx q;
        q.Allocate(2, mode);
        q.Invert_Matrix();
        EXPECT_EQ(q.Accumulate(v.data()), -2) << mode;
        EXPECT_EQ(q.count(), 0);
    }
}

// Set A: count 2, mean 2, variance 1, sum 4. Set B: count 1, mean 5, variance 0, sum 5.
TEST(QxTest, AddAndDistortionOfTwoSets) {
    Qx a;
    Qx b;
    Moments(a, {{1}, {3}});
    Moments(b, {{5}});
    // In this example the distortion equals what merging adds to the total squared deviation: 3 *
    // 8/3 = 8 for 1, 3 and 5 together, less 2 * 1 + 1 * 0 = 2 for the sets apart.
    EXPECT_EQ(a.Distortion(b), 6.0);
    EXPECT_EQ(b.Distortion(a), 6.0);

    ASSERT_EQ(a.add(b), 0);
    EXPECT_EQ(a.count(), 3);
    EXPECT_EQ(a.first_moment()[0], 3.0);
    EXPECT_DOUBLE_EQ(a.second_moment()[0], 8.0 / 3.0);
    EXPECT_EQ(a.sum()[0], 9.0);
    EXPECT_EQ(b.count(), 1);
    EXPECT_EQ(b.first_moment()[0], 5.0);
}

TEST(QxTest, AddIntoClearedDoubleQxCopiesTheOther) {
    Qx cleared;
    // Mode 1 matches the doubles that Compute_Moments leaves in the other set; a mismatch of modes
    // makes add quit. With a count of 0 on this side the result must equal the other set exactly,
    // not merely closely.
    cleared.Allocate(2, 1);
    Qx other;
    Moments(other, {{1, -4}, {3, 10}});
    ASSERT_EQ(cleared.add(other), 0);
    EXPECT_EQ(cleared.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cleared.first_moment()[i], other.first_moment()[i]);
        EXPECT_EQ(cleared.second_moment()[i], other.second_moment()[i]);
        EXPECT_EQ(cleared.sum()[i], other.sum()[i]);
    }
}

TEST(QxTest, IntegerAddIsExactAndMatchesPooledAccumulation) {
    const std::vector<Vector> first{{-32768, 5}, {32767, -1}};
    const std::vector<Vector> second{{-32768, 7}};
    Qx a;
    Qx b;
    Fill(a, 0, first);
    Fill(b, 0, second);
    ASSERT_EQ(a.add(b), 0);
    Qx pooled;
    // The pooled squares of component 0 come to 2^30 + 32767^2 + 2^30 = 3221159937, past the
    // signed 32-bit range, so a narrower sum in add would show as a difference.
    Fill(pooled, 0, {first[0], first[1], second[0]});
    EXPECT_EQ(a.count(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a.integer_first_moment()[i], pooled.integer_first_moment()[i]);
        EXPECT_EQ(a.integer_sum()[i], pooled.integer_sum()[i]);
        EXPECT_EQ(a.integer_second_moment()[i], pooled.integer_second_moment()[i]);
    }
}

TEST(QxTest, AddRefusals) {
    struct Case {
        const char* name;
        std::function<void(Qx& self, Qx& other)> setup;
        int expected;
    } cases[] = {
        {"this without arrays", [](Qx&, Qx& o) { Fill(o, 0, {{1}}); }, -1},
        {"other without arrays", [](Qx& s, Qx&) { Fill(s, 0, {{1}}); }, -2},
        {"both empty",
         [](Qx& s, Qx& o) {
             s.Allocate(1, 1);
             o.Allocate(1, 1);
         },
         -3},
        {"dimensions differ",
         [](Qx& s, Qx& o) {
             Fill(s, 0, {{1}});
             Fill(o, 0, {{1, 2}});
         },
         -4},
        {"this inverted",
         [](Qx& s, Qx& o) {
             Moments(s, {{1}, {3}});
             Moments(o, {{5}});
             s.Invert_Matrix();
         },
         -5},
    };
    for (const Case& c : cases) {
        Qx self;
        Qx other;
        c.setup(self, other);
        const int count = self.count();
        EXPECT_EQ(self.add(other), c.expected) << c.name;
        EXPECT_EQ(self.count(), count) << c.name;
    }
}

TEST(QxTest, CheckMatrixResults) {
    Qx empty;
    EXPECT_EQ(empty.Check_Matrix(), -1);
    Qx cleared;
    cleared.Allocate(2, 1);
    EXPECT_EQ(cleared.Check_Matrix(), -2);
    Qx regular;
    Moments(regular, {{1, 2}, {3, 4}});
    EXPECT_EQ(regular.Check_Matrix(), 0);

    // A component with the same value in every vector has variance exactly 0.
    Qx constant;
    Moments(constant, {{1, 7}, {3, 7}, {8, 7}});
    EXPECT_EQ(constant.second_moment()[1], 0.0);
    EXPECT_EQ(constant.Check_Matrix(), -3);
    // Once inverted, its values are no longer looked at.
    constant.Invert_Matrix();
    EXPECT_EQ(constant.Check_Matrix(), 0);
}

// A Qx in the moments state (two vectors, mean 0) with the given variances.
void WithVariances(Qx& q, const std::vector<double>& variances) {
    const auto dimension = static_cast<int32_t>(variances.size());
    q.Allocate(dimension, 1);
    Vector plus(variances.size(), 1);
    Vector minus(variances.size(), -1);
    q.Accumulate(plus.data());
    q.Accumulate(minus.data());
    q.Compute_Moments();
    // Must follow Compute_Moments, which fills this array itself; the vectors of +1 and -1 give 1
    // in each place.
    for (int32_t i = 0; i < dimension; ++i) q.second_moment()[i] = variances[i];
}

TEST(QxTest, InvertMatrix) {
    Qx q;
    WithVariances(q, {2.0, 4.0});
    ASSERT_EQ(q.Invert_Matrix(), 0);
    EXPECT_EQ(q.inverted(), 1);
    EXPECT_EQ(q.second_moment()[0], 0.5);
    EXPECT_EQ(q.second_moment()[1], 0.25);
    // The logarithm is that of the variances before inversion, ln(2 * 4), not of the reciprocals
    // now stored.
    EXPECT_EQ(q.log_determinant(), std::log(8.0));
}

TEST(QxTest, LogDeterminantOfLargeProducts) {
    // 50 variances of 1e7: the product 1e350 is beyond the double range.
    Qx big;
    WithVariances(big, std::vector<double>(50, 1e7));
    big.Invert_Matrix();
    EXPECT_NEAR(big.log_determinant(), 350.0 * std::log(10.0), 1e-10);
    EXPECT_DOUBLE_EQ(big.second_moment()[49], 1e-7);

    // A product that passes the rescale bound but stays finite agrees with
    // the logarithm of the plain product.
    Qx finite;
    // The product is 1e280, still below the double limit of about 1.8e308, so the plain logarithm
    // can serve as the reference.
    WithVariances(finite, std::vector<double>(40, 1e7));
    double plain = 1.0;
    for (int i = 0; i < 40; ++i) plain *= 1e7;
    finite.Invert_Matrix();
    EXPECT_DOUBLE_EQ(finite.log_determinant(), std::log(plain));
}

class QxQuitTest : public ::testing::Test {
  protected:
    TempDir dir_{true};
};

TEST_F(QxQuitTest, FatalMisuse) {
    struct Case {
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"ERROR: Inside ::add, usedoubles != usedoubles2",
         [] {
             Qx integer;
             Qx doubles;
             Fill(integer, 0, {{1}});
             Moments(doubles, {{1}});
             integer.add(doubles);
         }},
        {"ERROR: Qx::Distortion called with usedoubles == 0",
         [] {
             Qx integer;
             Qx doubles;
             Fill(integer, 0, {{1}});
             Moments(doubles, {{1}});
             integer.Distortion(doubles);
         }},
        {"ERROR: Qx::Check_Matrix called with usedoubles == 0",
         [] {
             Qx integer;
             Fill(integer, 0, {{1}});
             integer.Check_Matrix();
         }},
        {"ERROR: Qx::Distortion called with dimension != dimension2",
         [] {
             Qx a;
             Qx b;
             // Both sets are in doubles, so the dimension is the only thing wrong. Distortion
             // quits here, where add returns -4 for the same mismatch.
             Moments(a, {{1, 2}});
             Moments(b, {{1}});
             a.Distortion(b);
         }},
    };
    for (const Case& c : cases) {
        auto quit = CatchQuit(c.call);
        ASSERT_TRUE(quit.has_value()) << c.message;
        EXPECT_EQ(quit->code, 7);
        EXPECT_EQ(quit->message, c.message);
    }
}

}  // namespace
