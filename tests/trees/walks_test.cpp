/*
 * Checks the tree walks, the deletion of leaves and the repair of singular variances on small
 * trees that are written to a forest file and read back. NamePaths turns nodes into path strings,
 * so that visiting orders can be compared as text, and Give hangs Qx bins on leaves while the
 * fixture keeps ownership of them. The tests share the global d2leaf table, which reading a forest
 * fills, so a loop that loads a tree per case creates the table anew first. The counted node, tree
 * and forest classes at the end of the chain of overrides show when nodes are freed.
 */
#include "trees/walks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tree_fixture.h"
#include "trees/qx.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using N = NodeRecord;
using Vector = std::vector<int16_t>;

// Names every node below root by its path: "" the root, "l" its left child, "lr" ...
void NamePaths(Treelite* n, const std::string& path,
               std::map<const Treelite*, std::string>& names) {
    // Malformed nodes get a name but are not entered, since only is_internal promises two
    // children.
    names[n] = path;
    if (n->is_internal()) {
        NamePaths(n->left, path + "l", names);
        NamePaths(n->right, path + "r", names);
    }
}

class WalkTest : public TreeTest {
  protected:
    // Gives leaf a bin of its own holding the vectors (integer mode, or moments).
    Qx* Give(Treelite* leaf, const std::vector<Vector>& vectors, bool moments = false) {
        // bins_ owns the Qx and the node merely points to it, so a bin outlives a Delete_Leaf that
        // folds it away and can still be inspected. Each bin sits on the heap, which keeps earlier
        // pointers good as the vector grows.
        bins_.push_back(std::make_unique<Qx>());
        Qx* bin = bins_.back().get();
        bin->Allocate(static_cast<int32_t>(vectors.front().size()), 0);
        for (const Vector& v : vectors) bin->Accumulate(v.data());
        if (moments) bin->Compute_Moments();
        auto* node = static_cast<QxTreelite*>(leaf);
        node->statistics = bin;
        // Sum_Counts reads the node's count and not the bin's, so the two are set together.
        node->count = bin->count();
        return bin;
    }

    std::vector<std::unique_ptr<Qx>> bins_;
};

TEST_F(WalkTest, VisitOrders) {
    // A child_count of 3 makes a node that is neither leaf nor internal; the walks pass over it
    // and go on with its sibling.
    N odd = N::Leaf(0);
    odd.child_count = 3;
    struct Case {
        const char* name;
        N root;
        std::vector<std::string> leaves;
        std::vector<std::string> postorder;
        const char* cheapest;  // path, or none
    } cases[] = {
        {"single leaf", N::Leaf(5), {""}, {""}, nullptr},
        {"pair of leaves", N::Internal(N::Leaf(1), N::Leaf(2)), {"l", "r"}, {"l", "r", ""}, ""},
        {"left subtree",
         N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)),
         {"ll", "lr", "r"},
         {"ll", "lr", "l", "r", ""},
         "l"},
        {"malformed node skipped",
         N::Internal(N::Leaf(1), N::Internal(odd, N::Leaf(2))),
         {"l", "rr"},
         {"l", "rr", "r", ""},
         "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d2leaf.Create(kDistids);
        QxTreelite* root = Load(c.root);
        std::map<const Treelite*, std::string> names;
        NamePaths(root, "", names);

        std::vector<std::string> leaves;
        Walk_Leaves(root, [&](Treelite* n) { leaves.push_back(names[n]); });
        EXPECT_EQ(leaves, c.leaves);
        EXPECT_EQ(Count_Leaves(root), static_cast<int>(c.leaves.size()));
        std::vector<std::string> postorder;
        Walk_Postorder(root, [&](Treelite* n) { postorder.push_back(names[n]); });
        EXPECT_EQ(postorder, c.postorder);
        // A candidate is an internal node with no internal child. That is why the malformed case
        // yields "r", although one of its children is not a leaf, and why the root drops out once
        // a subtree hangs below it. No case has more than one candidate, so a constant cost is
        // enough.
        Treelite* cheapest = Find_Cheapest(root, [](Treelite*) { return 1.0; });
        if (c.cheapest == nullptr) {
            EXPECT_EQ(cheapest, nullptr);
        } else {
            ASSERT_NE(cheapest, nullptr);
            EXPECT_EQ(names[cheapest], c.cheapest);
        }
    }
}

TEST_F(WalkTest, FindCheapestPrefersLowerCostThenTheRight) {
    // The expected results fit one rule: the candidate on the right replaces the one on the left
    // only if its cost is less than or equal. At 1.5 against 1.5 the right one wins; a comparison
    // with NaN is false, so the left one stays whichever side the NaN is on.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double first;   // cost of the pair on the left
        double second;  // cost of the pair further right
        const char* expected;
    } cases[] = {
        {1.0, 2.0, "l"}, {2.0, 1.0, "rl"}, {1.5, 1.5, "rl"}, {nan, 1.0, "l"}, {1.0, nan, "l"},
    };
    for (const Case& c : cases) {
        d2leaf.Create(kDistids);
        QxTreelite* root =
            Load(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)),
                             N::Internal(N::Internal(N::Leaf(3), N::Leaf(4)), N::Leaf(5))));
        std::map<const Treelite*, std::string> names;
        NamePaths(root, "", names);
        int calls = 0;
        Treelite* found = Find_Cheapest(root, [&](Treelite* n) {
            ++calls;
            return names[n] == "l" ? c.first : c.second;
        });
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(names[found], c.expected) << c.first << " " << c.second;
        // Each pair of leaves is priced once. The root and its right child have an internal child
        // and are not priced at all.
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(WalkTest, SumCounts) {
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3))));
    // No bins are attached: the sum runs over the count fields of the leaves, 4 + 300 + 99 = 403.
    Leaf(1)->count = 4;
    Leaf(2)->count = 300;
    Leaf(3)->count = 99;
    EXPECT_EQ(Sum_Counts(root), 403);
    EXPECT_EQ(Sum_Counts(static_cast<QxTreelite*>(root->right)), 399);
    EXPECT_EQ(Sum_Counts(Leaf(1)), 4);
}

TEST_F(WalkTest, DeletingALeafFoldsThePairIntoTheParent) {
    struct Case {
        const char* name;
        bool delete_left;
        bool left_has;
        bool right_has;
        int count;        // the parent's afterwards
        int bin;          // whose bin the parent holds: 1 left, 2 right, 0 none
        uint16_t distid;  // the parent's afterwards
    } cases[] = {
        {"left deleted, both with vectors", true, true, true, 503, 1, 2},
        {"right deleted, both with vectors", false, true, true, 503, 1, 1},
        {"only the left with vectors", true, true, false, 3, 1, 2},
        {"only the right with vectors", true, false, true, 500, 2, 2},
        {"neither with vectors", true, false, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d2leaf.Create(kDistids);
        QxTreelite* root = Load(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)));
        auto* parent = static_cast<QxTreelite*>(root->left);
        // Set beforehand so that the reset can be seen: a parent that takes over a bin must not
        // keep its old merge cost as valid.
        parent->merge_cost_valid = 1;
        // Bins of 3 and 500 vectors tell the outcomes apart: 503 needs both, 3 or 500 just one.
        Qx* left_bin = c.left_has ? Give(Leaf(1), std::vector<Vector>(3, Vector{1, -1})) : nullptr;
        Qx* right_bin =
            c.right_has ? Give(Leaf(2), std::vector<Vector>(500, Vector{2, 5})) : nullptr;
        Qx* bins[] = {nullptr, left_bin, right_bin};

        Delete_Leaf(c.delete_left ? parent->left : parent->right);
        EXPECT_TRUE(parent->is_leaf());
        EXPECT_EQ(parent->left, nullptr);
        EXPECT_EQ(parent->count, c.count);
        // With vectors on both sides the left bin absorbs the right one, whichever leaf is
        // deleted.
        EXPECT_EQ(parent->statistics, bins[c.bin]);
        if (parent->statistics != nullptr) {
            EXPECT_EQ(parent->statistics->count(), c.count);
            EXPECT_EQ(parent->merge_cost_valid, 0);
        }
        // The parent becomes the surviving leaf: it takes over that leaf's distid and table entry,
        // while the entry of the deleted leaf is emptied.
        EXPECT_EQ(parent->distid, c.distid);
        EXPECT_EQ(d2leaf.Find(c.distid), parent);
        EXPECT_EQ(d2leaf.Find(c.distid == 1 ? 2 : 1), nullptr);
        EXPECT_EQ(Count_Leaves(root), 2);
        if (right_bin != nullptr) {
            EXPECT_EQ(right_bin->count(), 500);
        }
    }
}

TEST_F(WalkTest, MergedBinsHoldThePooledSums) {
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Leaf(2)));
    Give(Leaf(1), {{1}, {3}});
    Give(Leaf(2), {{5}});
    Delete_Leaf(root->left);
    ASSERT_NE(root->statistics, nullptr);
    // The bins were merged as integer sums, so the moments come from one pass over the pool of 1,
    // 3 and 5: mean 3, variance (4 + 0 + 4) / 3.
    root->statistics->Compute_Moments();
    EXPECT_EQ(root->statistics->first_moment()[0], 3.0);
    EXPECT_DOUBLE_EQ(root->statistics->second_moment()[0], 8.0 / 3.0);
}

TEST_F(WalkTest, DeletingALeafBesideASubtree) {
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3))));
    Give(Leaf(1), {{1}, {2}, {3}, {4}});
    Treelite* two = Leaf(2);
    Treelite* three = Leaf(3);
    Delete_Leaf(root->left);
    EXPECT_TRUE(root->is_internal());
    EXPECT_EQ(root->left, two);
    EXPECT_EQ(root->right, three);
    // The root takes the place of its former right child and adopts both of that node's children,
    // so their parent links have to move up with them.
    EXPECT_EQ(two->parent, root);
    EXPECT_EQ(three->parent, root);
    // The four vectors go with the deleted leaf: a subtree as sibling has no single bin to fold
    // them into.
    EXPECT_EQ(root->count, 0);
    EXPECT_EQ(root->statistics, nullptr);
    EXPECT_EQ(d2leaf.Find(1), nullptr);
    EXPECT_EQ(Count_Leaves(root), 2);
    EXPECT_EQ(forest_->tree(0)->root, root);
}

TEST_F(WalkTest, PostorderCallbackMayMergeChildrenAllTheWayUp) {
    QxTreelite* root = Load(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)));
    int merges = 0;
    Walk_Postorder(root, [&](Treelite* n) {
        if (n->is_internal() && n->left->is_leaf() && n->right->is_leaf()) {
            // The walk has to bear losing both children of the node it is visiting. The left
            // subtree folds first and becomes a leaf with distid 2; only then does the root have
            // two leaves, and folding those leaves it with distid 3. Visiting a parent before its
            // children would merge once and stop there.
            Delete_Leaf(n->left);
            ++merges;
        }
    });
    EXPECT_EQ(merges, 2);
    EXPECT_TRUE(root->is_leaf());
    EXPECT_EQ(root->distid, 3);
    EXPECT_EQ(d2leaf.Find(3), root);
}

TEST_F(WalkTest, DeletionRefusals) {
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Internal(N::Leaf(2), N::Leaf(3))));
    CaptureStderr();
    Delete_Leaf(root->right);
    Delete_Leaf(root);
    EXPECT_EQ(GetCapturedStderr(),
              "ERROR: Cannot delete an internal node.\nERROR: Cannot delete an internal node.\n");
    EXPECT_EQ(Count_Leaves(root), 3);
    EXPECT_EQ(d2leaf.Find(2), root->right->left);

    d2leaf.Create(kDistids);
    N odd = N::Leaf(0);
    odd.child_count = 3;
    root = Load(N::Internal(N::Leaf(1), odd));
    CaptureStderr();
    // A malformed node is left in place without a message, unlike an internal one.
    Delete_Leaf(root->right);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(root->is_internal());
    EXPECT_EQ(root->right->child_count, 3);
}

// Nodes that count how many of them are alive.
int g_live_nodes = 0;

// Allocate_Node is overridden here as well as in CountedTree, so that nodes made through another
// node are counted like those made through the tree. The check for 3 live nodes after reading
// confirms that none escapes the count.
class CountedNode : public QxTreelite {
  public:
    CountedNode() { ++g_live_nodes; }
    ~CountedNode() override { --g_live_nodes; }
    Treelite* Allocate_Node() override { return new CountedNode; }
};

class CountedTree : public QxTree {
  public:
    Treelite* Allocate_Node() override { return new CountedNode; }
};

class CountedForest : public QxForest {
  public:
    Tree* Allocate_Tree() override { return new CountedTree; }
};

TEST_F(WalkTest, DeletingBesideANodeWithOneChildStops) {
    N one = N::Leaf(0);
    one.child_count = 1;
    g_live_nodes = 0;
    {
        CountedForest forest;
        Open(1, {{0, N::Internal(N::Leaf(1), one)}});
        ASSERT_EQ(forest.Read_Forest(file_, -1), 0);
        Treelite* root = forest.tree(0)->root;
        Treelite* x = root->left;
        Treelite* sibling = root->right;
        ASSERT_EQ(g_live_nodes, 3);
        CaptureStderr();
        Delete_Leaf(x);
        EXPECT_EQ(GetCapturedStderr(), "ERROR: Treelite node has 1 child\n");
        EXPECT_EQ(root->child_count, 1);
        EXPECT_EQ(root->left, x);
        EXPECT_EQ(root->right, sibling);
        EXPECT_EQ(g_live_nodes, 3);
        // The parent still holds both nodes: deleting the tree frees them.
        forest.Delete_Tree(0);
        EXPECT_EQ(g_live_nodes, 0);
    }
    // Checked again after the forest's destructor has run: a second release of the same nodes
    // would take the count below 0.
    EXPECT_EQ(g_live_nodes, 0);
}

TEST_F(WalkTest, TableMismatchesAreReportedAndTheLeafStillGoes) {
    struct Case {
        const char* name;
        uint16_t corrupt;  // the entry pointed elsewhere
        const char* message;
        bool merged;      // the parent took the statistics
        uint16_t distid;  // the parent's afterwards
    } cases[] = {
        {"deleted leaf", 1, "ERROR: Deleted leaf does not match value in d2leaf array\n", false, 0},
        {"sibling", 2, "ERROR: Sibling of deleted leaf does not match\n", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d2leaf.Create(kDistids);
        QxTreelite* root = Load(N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3)));
        auto* parent = static_cast<QxTreelite*>(root->left);
        Give(parent->left, {{1}});
        Give(parent->right, {{2}});
        // The entry points to another live leaf instead of being empty, so the lookup succeeds and
        // only the comparison with the expected node can reveal the mismatch.
        d2leaf.Set(c.corrupt, Leaf(3));
        CaptureStderr();
        Delete_Leaf(parent->left);
        EXPECT_EQ(GetCapturedStderr(), c.message);
        EXPECT_TRUE(parent->is_leaf());
        // The deleted leaf is compared before the bins are folded and the sibling after it, so the
        // first mismatch costs the parent its statistics and the second does not. In both cases
        // the parent becomes a leaf with distid 0.
        EXPECT_EQ(parent->statistics != nullptr, c.merged);
        EXPECT_EQ(parent->distid, c.distid);
        EXPECT_EQ(Count_Leaves(root), 2);
    }
}

TEST_F(WalkTest, WalksServeTheDeepestTreeTheReaderAccepts) {
    // LeftChain numbers its leaves from 1 to kMaxTreeDepth, so the table is sized for that instead
    // of kDistids.
    d2leaf.Create(kMaxTreeDepth);
    QxTreelite* root = Load(LeftChain(kMaxTreeDepth));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Count_Leaves(root), kMaxTreeDepth);
    // Leaf d gets d vectors; leaf 1 is singular (one vector), the rest regular.
    for (uint16_t d = 1; d <= kMaxTreeDepth; ++d) {
        std::vector<Vector> vectors;
        for (int i = 0; i < d; ++i) vectors.push_back({static_cast<int16_t>(i)});
        Give(Leaf(d), vectors, true);
    }
    EXPECT_EQ(Sum_Counts(root), int64_t{kMaxTreeDepth} * (kMaxTreeDepth + 1) / 2);
    int visits = 0;
    Walk_Postorder(root, [&](Treelite*) { ++visits; });
    // A chain with n leaves has n - 1 internal nodes, 2n - 1 in all.
    EXPECT_EQ(visits, 2 * kMaxTreeDepth - 1);
    // The one candidate is the deepest internal node.
    Treelite* cheapest = Find_Cheapest(root, [](Treelite*) { return 1.0; });
    ASSERT_NE(cheapest, nullptr);
    EXPECT_EQ(cheapest->left, Leaf(kMaxTreeDepth));
    Qx acc;
    acc.Allocate(1, 1);
    // Leaf 1 is the right child of the root, so the nearest variances it can borrow are those
    // pooled over the whole tree, which are also what acc holds at the end.
    EXPECT_EQ(Repair_Singular(root, acc), 0);
    EXPECT_EQ(acc.count(), kMaxTreeDepth * (kMaxTreeDepth + 1) / 2);
    EXPECT_GT(acc.second_moment()[0], 0.0);
    EXPECT_EQ(Leaf(1)->statistics->second_moment()[0], acc.second_moment()[0]);
    Delete_Leaf(Leaf(kMaxTreeDepth));
    EXPECT_EQ(Count_Leaves(root), kMaxTreeDepth - 1);
    forest_->Delete_Tree(0);
    EXPECT_EQ(forest_->tree(0), nullptr);
}

TEST_F(WalkTest, RepairSingularOutcomes) {
    // Component 1 is constant in "flat" and "flat5"; "wide" varies in both.
    const std::vector<Vector> flat{{1, 5}, {3, 5}};   // variances (1, 0)
    const std::vector<Vector> flat5{{0, 5}, {4, 5}};  // variances (4, 0)
    const std::vector<Vector> steep{{7, 0}, {7, 4}};  // variances (0, 4)
    const std::vector<Vector> wide{{0, 0}, {4, 8}};   // variances (4, 16)
    const N pair = N::Internal(N::Leaf(1), N::Leaf(2));
    struct Case {
        const char* name;
        N root;
        std::vector<std::vector<Vector>> leaves;  // for distids 1, 2, ...
        int result;
        std::vector<std::vector<double>> after;  // variances for distids 1, 2, ...
    } cases[] = {
        {"left leaf singular", pair, {flat, wide}, 0, {{2.5, 8.25}, {4, 16}}},
        {"both singular, pooled regular", pair, {flat, steep}, 0, {{6.75, 4.25}, {6.75, 4.25}}},
        {"both singular, pooled singular", pair, {flat, flat5}, -10, {{1, 0}, {4, 0}}},
        {"singular subtree takes the root's pooled variances",
         N::Internal(pair, N::Leaf(3)),
         {flat, flat5, wide},
         0,
         {{3, 50.0 / 9.0}, {3, 50.0 / 9.0}, {4, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d2leaf.Create(kDistids);
        QxTreelite* root = Load(c.root);
        for (size_t d = 0; d < c.leaves.size(); ++d) {
            Give(Leaf(static_cast<uint16_t>(d + 1)), c.leaves[d], true);
        }
        const double mean = Leaf(1)->statistics->first_moment()[0];
        Qx acc;
        // Empty and in doubles, because the leaves are in the moments state and add accepts no
        // mixture of modes.
        acc.Allocate(2, 1);
        // The first case pools 1, 3, 0, 4 (mean 2) to 10 / 4 = 2.5 and 5, 5, 0, 8 (mean 4.5) to 33
        // / 4 = 8.25. The result is -10 when the variances pooled at the root are singular too and
        // no ancestor is left to borrow from; the leaves then keep their own, and acc still counts
        // all vectors.
        EXPECT_EQ(Repair_Singular(root, acc), c.result);
        EXPECT_EQ(acc.count(), 2 * static_cast<int>(c.leaves.size()));
        // In the last case leaves 1 and 2 both hold 5 throughout component 1, so their parent is
        // singular as well and the root's values go to both. Component 0 pools 1, 3, 0, 4, 0, 4 to
        // 18 / 6 = 3. Leaf 3 is regular and stays at (4, 16).
        for (size_t d = 0; d < c.after.size(); ++d) {
            const Qx* q = Leaf(static_cast<uint16_t>(d + 1))->statistics;
            EXPECT_DOUBLE_EQ(q->second_moment()[0], c.after[d][0]) << "distid " << d + 1;
            EXPECT_DOUBLE_EQ(q->second_moment()[1], c.after[d][1]) << "distid " << d + 1;
        }
        // Only the variances are borrowed; the mean and the count remain the leaf's own.
        EXPECT_EQ(Leaf(1)->statistics->first_moment()[0], mean);
        EXPECT_EQ(Leaf(1)->count, 2);
    }
}

}  // namespace
