/*
 * Runs the pruning passes over small hand-built trees and checks which leaves survive, with which
 * counts and statistics. Each case loads a tree, gives vectors to its leaves by distid, calls one
 * pass on the root and reads the leaves back left to right. The passes change the tree in place,
 * so a case starts from a fresh load. Tests that merge by cost, repair leaves or make prototypes
 * call Compute_Leaf_Moments between the filling and the pass.
 */
#include "driver/pruning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "quit_trap.h"
#include "tree_fixture.h"
#include "trees/qx.h"
#include "trees/walks.h"

namespace {

using N = NodeRecord;
// The length of every vector given to a leaf. Accumulate gets a bare pointer and no length, so a
// shorter vector would be read past its end.
constexpr int kDimension = 50;

// Fixture that adds statistics to the trees of TreeTest. Load must come before Fill or Give, which
// look the leaf up by its distid; a leaf that gets neither counts as empty.
class PruneTest : public TreeTest {
  protected:
    // Gives the leaf of distid count vectors: every component base + (i % 3),
    // so that two or more vectors have a positive variance.
    void Fill(uint16_t distid, int count, int base = 100) {
        std::vector<std::vector<int16_t>> vectors;
        // The components cycle through base, base + 1 and base + 2: a count of 4 at base 100 gives
        // vectors of 100, 101, 102 and 100. A single vector holds base alone, which is how a test
        // gets a leaf without variance.
        for (int i = 0; i < count; ++i)
            vectors.emplace_back(kDimension, static_cast<int16_t>(base + i % 3));
        Give(distid, vectors);
    }
    void Give(uint16_t distid, const std::vector<std::vector<int16_t>>& vectors) {
        bins_.push_back(std::make_unique<Qx>());
        Qx* bin = bins_.back().get();
        bin->Allocate(kDimension, 0);
        for (const auto& v : vectors) bin->Accumulate(v.data());
        QxTreelite* leaf = Leaf(distid);
        // A failed assertion here returns from Give alone; the calling test runs on with the leaf
        // unfilled.
        ASSERT_NE(leaf, nullptr) << distid;
        leaf->statistics = bin;
        // The leaf's count repeats the bin's, and both must agree: the tests read the counts from
        // the leaves and the sums from the bins.
        leaf->count = bin->count();
    }
    // The vector counts of the leaves, left to right.
    static std::vector<int> Counts(QxTreelite* root) {
        std::vector<int> counts;
        Walk_Leaves(root,
                    [&](Treelite* n) { counts.push_back(static_cast<QxTreelite*>(n)->count); });
        return counts;
    }
    // The distids of the leaves, left to right.
    static std::vector<int> Distids(QxTreelite* root) {
        std::vector<int> ids;
        Walk_Leaves(root, [&](Treelite* n) { ids.push_back(static_cast<QxTreelite*>(n)->distid); });
        return ids;
    }

    // Owns the bins; the leaves hold plain pointers to them. Bins of earlier cases stay alive
    // until the test ends, so a pass that drops or merges a leaf must not delete its statistics.
    std::vector<std::unique_ptr<Qx>> bins_;
};

// With leaf 2 empty, leaf 1 moves up into their parent's place. With 1 and 2 both empty the
// folding goes on until the root itself is leaf 3, which the caller still reaches through the same
// root pointer.
TEST_F(PruneTest, EmptyLeavesLeaveTheirSiblingInTheParentsPlace) {
    struct Case {
        const char* name;
        N tree;
        std::vector<std::pair<uint16_t, int>> filled;  // distid, count
        std::vector<int> distids, counts;              // of the leaves left
    };
    const Case cases[] = {
        {"empty right leaf",
         N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)),
         {{1, 4}, {3, 6}},
         {1, 3},
         {4, 6}},
        {"empty pair folds up to the root",
         N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)),
         {{3, 6}},
         {3},
         {6}},
        {"empty leaf beside a subtree",
         N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3))),
         {{2, 5}, {3, 7}},
         {2, 3},
         {5, 7}},
        {"nothing empty", N::Internal(N::Leaf(1), N::Leaf(2)), {{1, 2}, {2, 3}}, {1, 2}, {2, 3}},
    };
    for (const Case& c : cases) {
        QxTreelite* root = Load(c.tree);
        for (auto [d, count] : c.filled) Fill(d, count);
        Remove_Empty_Leaves(root);
        EXPECT_EQ(Distids(root), c.distids) << c.name;
        EXPECT_EQ(Counts(root), c.counts) << c.name;
        // The survivors keep their own statistics and stay findable.
        Walk_Leaves(root, [&](Treelite* n) {
            auto* leaf = static_cast<QxTreelite*>(n);
            ASSERT_NE(leaf->statistics, nullptr) << c.name;
            EXPECT_EQ(leaf->statistics->count(), leaf->count) << c.name;
            // The map has to lead to the node that holds the leaf now, even where the leaf has
            // moved up into its parent's place.
            EXPECT_EQ(d2leaf.Find(leaf->distid), leaf) << c.name;
        });
    }
}

// A leaf is small when its count is below the minimum, so 10 stays at a minimum of 10 and nothing
// is small at 0. In the cascade 3 + 500 makes the parent a leaf of 503, which then stands beside
// the small leaf of 4 and takes it in: 507. Beside a subtree there is no sibling leaf to join, so
// the 4 is left for Cancel_Small.
TEST_F(PruneTest, MergeSmallJoinsSmallSiblingLeavesAndCascades) {
    struct Case {
        const char* name;
        N tree;
        std::vector<int> counts;  // of distids 1, 2, ...
        int minimum;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"3 beside 500", N::Internal(N::Leaf(1), N::Leaf(2)), {3, 500}, 10, {503}},
        {"500 beside 3", N::Internal(N::Leaf(1), N::Leaf(2)), {500, 3}, 10, {503}},
        {"both large enough", N::Internal(N::Leaf(1), N::Leaf(2)), {10, 500}, 10, {10, 500}},
        {"minimum 0 merges nothing", N::Internal(N::Leaf(1), N::Leaf(2)), {1, 1}, 0, {1, 1}},
        {"a merge makes the parent a candidate",
         N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)),
         {3, 500, 4},
         10,
         {507}},
        {"a small leaf beside a subtree stays",
         N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3))),
         {4, 200, 199},
         10,
         {4, 200, 199}},
    };
    for (const Case& c : cases) {
        QxTreelite* root = Load(c.tree);
        // Counts are given by distid, not by position; the expected counts are read left to right.
        for (size_t i = 0; i < c.counts.size(); ++i)
            Fill(static_cast<uint16_t>(i + 1), c.counts[i]);
        Merge_Small(root, c.minimum);
        EXPECT_EQ(Counts(root), c.expected) << c.name;
    }
    // The merged leaf holds the statistics of both.
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Leaf(2)));
    Fill(1, 3, 100);
    Fill(2, 500, 200);
    Merge_Small(root, 10);
    ASSERT_TRUE(root->is_leaf());
    EXPECT_EQ(root->statistics->count(), 503);
    // Of the 500 vectors, 498 form 166 full cycles that add 0 + 1 + 2 = 3 each, and the last two
    // add 0 and 1: 498 + 1 = 499 above 500 * 200.
    EXPECT_EQ(root->statistics->integer_sum()[0], (100 + 101 + 102) + 500 * 200 + 499);
}

// Two conditions must hold: the leaf is below the minimum, and the subtree beside it has at least
// a hundred times its count. For a leaf of 4 the bound is 400, so 399 keeps it. A leaf of 10 stays
// although 2000 is well past 1000, since 10 is not below the minimum.
TEST_F(PruneTest, CancelSmallDropsALeafBesideAHundredTimesLargerSubtree) {
    struct Case {
        const char* name;
        N tree;
        std::vector<int> counts;
        std::vector<int> expected;
    };
    const N left_small = N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3)));
    // Distid 1 is the small leaf here too, so the same order of counts serves both trees although
    // it now stands last.
    const N right_small = N::Internal(N::Internal(N::Leaf(2), N::Leaf(3)), N::Leaf(1));
    const Case cases[] = {
        {"399 keeps the 4", left_small, {4, 200, 199}, {4, 200, 199}},
        {"400 cancels the 4", left_small, {4, 200, 200}, {200, 200}},
        {"400 cancels the 4 on the right", right_small, {4, 200, 200}, {200, 200}},
        {"10 is not small", left_small, {10, 1000, 1000}, {10, 1000, 1000}},
    };
    for (const Case& c : cases) {
        QxTreelite* root = Load(c.tree);
        for (size_t i = 0; i < c.counts.size(); ++i)
            Fill(static_cast<uint16_t>(i + 1), c.counts[i]);
        Cancel_Small(root, 10);
        EXPECT_EQ(Counts(root), c.expected) << c.name;
        // The cancelled vectors leave the total as well: 404 becomes 400, where a merge would have
        // kept 404.
        EXPECT_EQ(Sum_Counts(root), [&] {
            int sum = 0;
            for (int n : c.expected) sum += n;
            return sum;
        }()) << c.name;
    }

    // A small leaf whose sibling is also a leaf is a broken precondition, not a case to cancel:
    // Merge_Small has to run first with the same minimum, or the run quits with code 7.
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Leaf(2)));
    Fill(1, 3);
    Fill(2, 500);
    auto quit = CatchQuit([&] { Cancel_Small(root, 10); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 7);
    EXPECT_EQ(quit->message, "ERROR: Cancel_Small found something Merge_Small should catch");
}

TEST_F(PruneTest, CheapestPairsMergeDownToTheLimitRightOnTies) {
    // Leaves 1 and 2 (means 1 and 11) cost exactly what leaves 3 and 4 (31
    // and 41) cost; leaf 5 is far from every other leaf.
    const N tree = N::Internal(
        N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Internal(N::Leaf(3), N::Leaf(4))),
        N::Leaf(5));
    struct Case {
        int maximum;
        std::vector<int> distids;  // left after the merges
        std::vector<int> counts;
    };
    // The pair of 3 and 4 ties with 1 and 2 and is further right: it goes
    // first. Then 1 with 2; then the two merged leaves; then leaf 5.
    // A merged pair carries the distid of its right leaf.
    const Case cases[] = {
        {5, {1, 2, 3, 4, 5}, {2, 2, 2, 2, 4}},
        {4, {1, 2, 4, 5}, {2, 2, 4, 4}},
        {3, {2, 4, 5}, {4, 4, 4}},
        {2, {4, 5}, {8, 4}},
        {1, {5}, {12}},
    };
    for (const Case& c : cases) {
        QxTreelite* root = Load(tree);
        // Vectors of 0 and 2 have mean 1 and variance 1, those of 10 and 12 mean 11 and variance
        // 1; joined they have mean 6 and variance 26. Leaves 3 and 4 are the same shifted by 30,
        // so their merge also goes from variance 1 to 26 and the costs tie.
        Give(1, {std::vector<int16_t>(kDimension, 0), std::vector<int16_t>(kDimension, 2)});
        Give(2, {std::vector<int16_t>(kDimension, 10), std::vector<int16_t>(kDimension, 12)});
        Give(3, {std::vector<int16_t>(kDimension, 30), std::vector<int16_t>(kDimension, 32)});
        Give(4, {std::vector<int16_t>(kDimension, 40), std::vector<int16_t>(kDimension, 42)});
        Fill(5, 4, 5000);
        Compute_Leaf_Moments(root);
        // The return value is the number of leaves left, which here comes down exactly to the
        // limit.
        EXPECT_EQ(Merge_Cheapest(root, c.maximum), static_cast<int>(c.distids.size()));
        EXPECT_EQ(Distids(root), c.distids) << c.maximum;
        EXPECT_EQ(Counts(root), c.counts) << c.maximum;
    }
}

// The right pair lies 20 apart and the left pair 50, with equal counts and spreads, so by computed
// costs the right pair would merge first. That the left one does shows the planted cost was used.
TEST_F(PruneTest, MergeCostsAreComputedOnceAndCached) {
    QxTreelite* root =
        Load(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Internal(N::Leaf(3), N::Leaf(4))));
    Fill(1, 3, 0);
    Fill(2, 3, 50);
    Fill(3, 3, 1000);
    Fill(4, 3, 1020);
    Compute_Leaf_Moments(root);
    auto* right = static_cast<QxTreelite*>(root->right);
    auto* left = static_cast<QxTreelite*>(root->left);
    // A planted cost is what the loop goes by: it is never recomputed.
    right->merge_cost = 1e30;
    // The flag has to be set along with the cost, as it marks the stored value as already
    // computed.
    right->merge_cost_valid = 1;
    // From four leaves to three is a single merge, so just the first choice is seen.
    Merge_Cheapest(root, 3);
    EXPECT_TRUE(left->is_leaf());
    EXPECT_TRUE(right->is_internal());
}

// Leaf 1 alone has no variance but leaf 2 does, and the repair succeeds without moving the mean.
// In the second block every vector is 7, so no leaf has any variance to offer and the result is
// false.
TEST_F(PruneTest, SingularLeavesAreRepairedOrThePhoneRejected) {
    const N tree = N::Internal(N::Leaf(1), N::Leaf(2));
    {
        QxTreelite* root = Load(tree);
        Fill(1, 1);  // one vector: no variance
        Fill(2, 6, 130);
        Compute_Leaf_Moments(root);
        ASSERT_NE(Leaf(1)->statistics->Check_Matrix(), 0);
        EXPECT_TRUE(Repair_Leaves(root));
        EXPECT_EQ(Leaf(1)->statistics->Check_Matrix(), 0);
        EXPECT_EQ(Leaf(1)->statistics->first_moment()[0], 100.0);  // its mean stays
    }
    {
        QxTreelite* root = Load(tree);
        Give(1, {std::vector<int16_t>(kDimension, 7)});
        Give(2, {std::vector<int16_t>(kDimension, 7), std::vector<int16_t>(kDimension, 7)});
        Compute_Leaf_Moments(root);
        EXPECT_FALSE(Repair_Leaves(root));
    }
}

TEST_F(PruneTest, PrototypesTakeRoundedMeansInverseVariancesPriorsAndFactors) {
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Leaf(2)));
    // Leaf 1: 4 vectors whose component 0 averages 10.5 (variance 0.25),
    // component 1 -10.5, and the others 0 (variance 1); leaf 2: 12 vectors.
    std::vector<std::vector<int16_t>> first;
    // Component 0 runs 10, 11, 10, 11 and component 1 is its negative, so their means fall on
    // halves and show the rounding: away from zero, to 11 and -11.
    for (int i = 0; i < 4; ++i) {
        std::vector<int16_t> v(kDimension, static_cast<int16_t>(i % 2 == 0 ? 1 : -1));
        v[0] = static_cast<int16_t>(i % 2 == 0 ? 10 : 11);
        v[1] = static_cast<int16_t>(-v[0]);
        first.push_back(v);
    }
    Give(1, first);
    Fill(2, 12, 300);
    Compute_Leaf_Moments(root);
    // For leaf 1 two variances are 0.25 and the other 48 are 1, so the sum is 2 * ln 0.25, about
    // -2.77.
    const double log_determinant = [&] {
        long double sum = 0;
        for (int j = 0; j < kDimension; ++j)
            sum += std::log(Leaf(1)->statistics->second_moment()[j]);
        return static_cast<double>(sum);
    }();

    ProMgr prototypes;
    prototypes.CreateBuffer(kDimension, 2);
    CovMgr covars;
    covars.CreateBuffer(kDimension, 2, 0);
    // 4 of A = 16 clean frames and a phone prior of 0.5: prior 0.125.
    ASSERT_EQ(Make_Prototypes(root, 16, 0.5f, prototypes, covars), 2);
    EXPECT_EQ(prototypes.row(0)[0], 11);
    EXPECT_EQ(prototypes.row(0)[1], -11);
    EXPECT_EQ(prototypes.row(0)[2], 0);
    EXPECT_EQ(prototypes.row(1)[0], 301);  // 300, 301, 302: mean 301
    EXPECT_FLOAT_EQ(covars.priors()[0], 0.125f);
    EXPECT_FLOAT_EQ(covars.priors()[1], 0.375f);
    // The factor is the log determinant minus twice the log of the prior; 1 / 0.125 = 8 gives the
    // 2 * ln 8. In numbers: -2.77 + 4.16 = 1.39.
    EXPECT_NEAR(covars.factors()[0], log_determinant + 2 * std::log(8.0), 1e-4);
    EXPECT_FLOAT_EQ(covars.row(0)[0], 4.0f);  // variance 0.25
    EXPECT_FLOAT_EQ(covars.row(0)[2], 1.0f);  // variance 1
}

}  // namespace
