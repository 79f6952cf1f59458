/*
 * Checks how forests are read from a binary file into linked trees, and how trees and leaves are
 * deleted again. The usual test encodes NodeRecord trees to bytes, opens them as file_ and calls
 * Read_Forest, then compares its return code, the tree slots and d2leaf, the table that leads from
 * a distid to its leaf. That table is shared state, so tests that loop over cases create it anew
 * before each forest. Later tests replace the allocation methods to make them fail or to build
 * other nodes, and one reads in a thread with a leaf table of its own.
 */
#include "trees/forest.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "system/io_faults.h"
#include "tree_fixture.h"
#include "trees/walks.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using N = NodeRecord;

TEST(ForestFileWriter, ByteExample) {
    const std::string bytes = EncodeForest(4, {{1, N::Internal(N::Leaf(5), N::Leaf(0x0102))}});
    // The length has to be given, because the text contains zero bytes and would otherwise end at
    // the first one. It adds up as 4 for the slot count, 2 for the index, 4 for the root and 6 for
    // each leaf. Numbers are stored low byte first, so 0x0102 appears as 02 01.
    const std::string expected(
        "\x04\x00\x00\x00"           // slot count
        "\x01\x00"                   // tree index
        "\x00\x00\x00\x02"           // root: word, parent 0, two children
        "\x00\x00\x01\x00\x05\x00"   // left leaf, distid 5
        "\x00\x00\x01\x00\x02\x01",  // right leaf, distid 0x0102
        22);
    EXPECT_EQ(bytes, expected);
}

// Tree p holds the leaves 10p + 1 and 10p + 2.
TreeRecord PhoneTree(uint16_t p) {
    return {p, N::Internal(N::Leaf(static_cast<uint16_t>(10 * p + 1)),
                           N::Leaf(static_cast<uint16_t>(10 * p + 2)))};
}

TEST_F(TreeTest, TreesAreReadIncrementally) {
    // A request reads on from where the last one stopped, up to and including the tree asked for:
    // a request for 2 also brings in tree 1, and 1 followed by 3 brings in tree 2 on the way. -1
    // reads to the end, and asking for 3 a second time succeeds without reading another tree.
    struct Case {
        std::vector<int32_t> requests;
        std::set<int> present;
    } cases[] = {
        {{1}, {1}},    {{1, 2}, {1, 2}},  {{1, 3}, {1, 2, 3}},
        {{2}, {1, 2}}, {{-1}, {1, 2, 3}}, {{3, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        d2leaf.Create(kDistids);
        QxForest forest;
        Open(4, {PhoneTree(1), PhoneTree(2), PhoneTree(3)});
        for (int32_t up_to : c.requests) EXPECT_EQ(forest.Read_Forest(file_, up_to), 0);
        // Four slots stand for the indexes 0 to 3. Slot 0 stays null here, since the file holds no
        // tree for it.
        ASSERT_EQ(forest.capacity(), 4);
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(testing::Message() << "request " << c.requests[0] << ", tree " << p);
            Tree* tree = forest.tree(p);
            ASSERT_EQ(tree != nullptr, c.present.count(p) == 1);
            if (tree == nullptr) continue;
            // The links upwards must be set as well: from the tree to its forest and from the root
            // to its tree.
            EXPECT_EQ(tree->owner, &forest);
            EXPECT_EQ(tree->root->tree, tree);
            EXPECT_EQ(d2leaf.Find(10 * p + 1), tree->root->left);
            EXPECT_EQ(d2leaf.Find(10 * p + 2), tree->root->right);
        }
    }
}

TEST_F(TreeTest, MissingTreeStopsAtTheNextOrAtTheEnd) {
    Open(5, {PhoneTree(1), PhoneTree(3)});
    // The absence of tree 2 shows only once tree 3 turns up. That tree has been read by then and
    // is kept, so a missing tree is no error and costs nothing later.
    EXPECT_EQ(forest_->Read_Forest(file_, 2), 0);
    EXPECT_EQ(forest_->tree(2), nullptr);
    EXPECT_NE(forest_->tree(3), nullptr);
    // Here the end of the file stops the search, which also returns 0 and leaves the slot null.
    EXPECT_EQ(forest_->Read_Forest(file_, 4), 0);
    EXPECT_EQ(forest_->tree(4), nullptr);
}

TEST_F(TreeTest, BadTreeIndexes) {
    struct Case {
        const char* name;
        std::vector<TreeRecord> trees;
        bool delete_first;
    } cases[] = {
        {"index equal to the slot count", {PhoneTree(1), PhoneTree(3)}, false},
        {"index beyond the slot count", {PhoneTree(1), {60000, N::Leaf(1)}}, false},
        {"index repeated", {PhoneTree(1), PhoneTree(1)}, false},
        {"index repeated after its tree was deleted", {PhoneTree(1), PhoneTree(1)}, true},
    };
    for (const Case& c : cases) {
        d2leaf.Create(kDistids);
        QxForest forest;
        // Three slots allow the indexes 0 to 2, so 3 is the first one too large.
        Open(3, c.trees);
        ASSERT_EQ(forest.Read_Forest(file_, 1), 0) << c.name;
        // Emptying the slot does not make its index usable again for a later tree in the same
        // file.
        if (c.delete_first) forest.Delete_Tree(1);
        EXPECT_EQ(forest.Read_Forest(file_, -1), 1) << c.name;
    }
}

TEST_F(TreeTest, SlotCountsOutsideTheTreeIndexesAreRefused) {
    // A tree index has 16 bits, so 65535 is the highest and 65536 slots are the most that can be
    // addressed. The stanza file shows what a text file looks like to the reader: its first four
    // bytes, "Spea", are 0x61657053 when read low byte first, which is 1634037843.
    struct Case {
        const char* name;
        std::string bytes;
        int expected;
        const char* error;
    } cases[] = {
        {"65536 slots", EncodeForest(65536, {{65535, N::Leaf(1)}}), 0, ""},
        {"65537 slots", EncodeForest(65537, {{1, N::Leaf(1)}}), 1,
         "holds 65537 tree slots, outside 0 to 65536\n"},
        {"a stanza file", "Speaker:\nVersion Name = v\n", 1,
         "holds 1634037843 tree slots, outside 0 to 65536\n"},
        {"negative", EncodeForest(-1, {{0, N::Leaf(1)}}), 1,
         "holds -1 tree slots, outside 0 to 65536\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d2leaf.Create(kDistids);
        QxForest forest;
        OpenBytes(c.bytes);
        CaptureStderr();
        EXPECT_EQ(forest.Read_Forest(file_, -1), c.expected);
        const std::string error = GetCapturedStderr();
        if (c.expected == 0) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(forest.capacity(), 65536);
            EXPECT_NE(forest.tree(65535), nullptr);
        } else {
            EXPECT_EQ(error, "ERROR: Forest file " + dir_.file("forest.bin") + " " + c.error);
            // The refusal comes before any slots are set up.
            EXPECT_EQ(forest.capacity(), 0);
        }
    }
}

TEST_F(TreeTest, TreeDeeperThanTheBoundIsRefused) {
    d2leaf.Create(4 * kMaxTreeDepth);
    // The first chain lies exactly on the bound and must load; the second has one level more.
    Open(3, {{1, LeftChain(kMaxTreeDepth)}, {2, LeftChain(kMaxTreeDepth + 1, 2 * kMaxTreeDepth)}});
    CaptureStderr();
    EXPECT_EQ(forest_->Read_Forest(file_, 1), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(Count_Leaves(forest_->tree(1)->root), kMaxTreeDepth);
    CaptureStderr();
    // Code 8 is returned for the depth alone in these tests, and the message names the tree and
    // the bound.
    EXPECT_EQ(forest_->Read_Forest(file_, 2), 8);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: Tree 2 of forest file " + dir_.file("forest.bin") +
                                       " is deeper than 1024 levels\n");
}

TEST_F(TreeTest, SingleNodeTree) {
    // A root that is itself a leaf has parent count 0, where a leaf below another node has 1, and
    // it is entered in the table like any other leaf.
    QxTreelite* root = Load(N::Leaf(9));
    EXPECT_EQ(root->parent_count, 0);
    EXPECT_TRUE(root->is_leaf());
    EXPECT_EQ(root->distid, 9);
    EXPECT_EQ(d2leaf.Find(9), root);
    EXPECT_EQ(root->count, 0);
    EXPECT_EQ(root->statistics, nullptr);
}

TEST_F(TreeTest, RootWithParentCountOneFailsAfterItsTree) {
    N root = N::Internal(N::Leaf(1), N::Leaf(2));
    // A root must have parent count 0. The wrong value is reported with 2, but only after the
    // nodes below it have been read, so the tree is in its slot and its last leaf is in the table.
    root.parent_count = 1;
    Open(2, {{1, root}});
    EXPECT_EQ(forest_->Read_Forest(file_, 1), 2);
    ASSERT_NE(forest_->tree(1), nullptr);
    EXPECT_EQ(d2leaf.Find(2), forest_->tree(1)->root->right);
}

TEST_F(TreeTest, RepeatedDistidIsReportedOnceAndTheFirstLeafKept) {
    // Leaves are met from left to right, so the 7 directly below the root comes first and keeps
    // the table entry. The second 7 stays in the tree as a leaf, which is why three are counted,
    // and the read still returns 0.
    Open(1, {{0, N::Internal(N::Leaf(7), N::Internal(N::Leaf(8), N::Leaf(7)))}});
    CaptureStderr();
    EXPECT_EQ(forest_->Read_Forest(file_, -1), 0);
    EXPECT_EQ(GetCapturedStderr(), "ERROR: Distid 7 appears more than once in tree file");
    Treelite* root = forest_->tree(0)->root;
    EXPECT_EQ(d2leaf.Find(7), root->left);
    EXPECT_EQ(d2leaf.Find(8), root->right->left);
    EXPECT_EQ(Count_Leaves(root), 3);
}

TEST_F(TreeTest, DistidsOutsideTheTableAreNotRegistered) {
    QxTreelite* root =
        Load(N::Internal(N::Leaf(kDistids + 1), N::Internal(N::Leaf(65535), N::Leaf(3))));
    // The node keeps its distid even though the table has no entry for it.
    EXPECT_EQ(static_cast<QxTreelite*>(root->left)->distid, kDistids + 1);
    EXPECT_EQ(d2leaf.Find(3), root->right->right);
    // The loop covers the whole range of the table, so a distid that is too large and was entered
    // under some other number would be noticed.
    for (uint32_t d = 0; d <= kDistids; ++d) {
        if (d != 3) {
            EXPECT_EQ(d2leaf.Find(d), nullptr) << d;
        }
    }
    // Deleting them leaves the table alone.
    Delete_Leaf(root->right->left);
    EXPECT_EQ(d2leaf.Find(3), root->right);
    Delete_Leaf(root->left);
    // root is still the same node: when one of its two leaves is deleted, the parent becomes a
    // leaf itself and takes over the distid and the table entry of the one that remains.
    EXPECT_EQ(d2leaf.Find(3), root);
}

TEST_F(TreeTest, ReadingWithoutTable) {
    // With the table released, reading and deleting must work on the tree alone, and the parent
    // still takes over the remaining distid.
    d2leaf.Release();
    QxTreelite* root = Load(N::Internal(N::Leaf(1), N::Leaf(2)));
    EXPECT_EQ(static_cast<QxTreelite*>(root->right)->distid, 2);
    Delete_Leaf(root->left);
    EXPECT_TRUE(root->is_leaf());
    EXPECT_EQ(root->distid, 2);
}

TEST_F(TreeTest, TruncatedFile) {
    // Slot count (0-3), tree index (4-5), root (6-9), left leaf (10-15), right leaf (16-21).
    const std::string bytes = EncodeForest(3, {{1, N::Internal(N::Leaf(5), N::Leaf(6))}});
    ASSERT_EQ(bytes.size(), 22u);
    // Indexed by the number of bytes kept, so 22 bytes need 23 entries. The code tells which field
    // was cut: 1 for the slot count, the tree index or a node's word, 2 for the parent count, 3
    // for the child count, 4 for the distid. With 4 bytes kept the file ends between trees, which
    // is a regular end and gives 0; with 8 the root's parent count is the first byte lacking,
    // which gives 2.
    const int expected[23] = {
        1, 1, 1, 1,        // no slot count
        0, 1,              // the file ends before a tree index, or inside it
        1, 1, 2, 3,        // root: word, parent count, child count
        1, 1, 2, 3, 4, 4,  // left leaf: word, parent count, child count, distid
        1, 1, 2, 3, 4, 4,  // right leaf: a short last distid too
        0,                 // whole file
    };
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        d2leaf.Create(kDistids);
        QxForest forest;
        OpenBytes(bytes.substr(0, cut));
        EXPECT_EQ(forest.Read_Forest(file_, -1), expected[cut]) << "cut at " << cut;
    }
}

// A read that fails is not the end of the file: the file says so, for the
// driver to report the forest unreadable where the reader saw its end.
TEST_F(TreeTest, FailedReadIsNotTheEnd) {
    const std::string bytes = EncodeForest(3, {{1, N::Leaf(5)}, {2, N::Leaf(6)}});
    d2leaf.Create(kDistids);
    QxForest forest;
    ForestFile& file = OpenBytes(bytes);
    EXPECT_EQ(forest.Read_Forest(file, 1), 0);
    EXPECT_FALSE(file.failed());
    FioMgr_FailOperations(0, 1);  // the first byte of tree 2's index
    // The return code is 0, the same as at a regular end, so only failed() tells the two apart.
    EXPECT_EQ(forest.Read_Forest(file, 2), 0);
    FioMgr_ClearOperationFaults();
    EXPECT_EQ(forest.tree(2), nullptr);
    EXPECT_TRUE(file.failed());
    // Opening again clears the failure; file refers to the same object that OpenBytes opens.
    EXPECT_TRUE(OpenBytes(bytes).is_open());
    EXPECT_FALSE(file.failed());
}

TEST_F(TreeTest, MalformedNodes) {
    // Below the root a parent count must be 1. The cases try 0 in a right child and 2 in a left
    // child, so both sides are checked.
    N orphan = N::Leaf(2);
    orphan.parent_count = 0;
    N adopted = N::Leaf(2);
    adopted.parent_count = 2;
    N odd = N::Leaf(0);
    odd.child_count = 3;  // reads neither a distid nor children
    struct Case {
        const char* name;
        N root;
        int expected;
    } cases[] = {
        {"child with parent count 0", N::Internal(N::Leaf(1), orphan), 2},
        {"child with parent count 2", N::Internal(adopted, N::Leaf(1)), 2},
        {"child count 3", N::Internal(N::Leaf(1), N::Internal(odd, N::Leaf(2))), 0},
    };
    for (const Case& c : cases) {
        d2leaf.Create(kDistids);
        QxForest forest;
        Open(1, {{0, c.root}});
        EXPECT_EQ(forest.Read_Forest(file_, -1), c.expected) << c.name;
    }
}

// Node and tree classes that fail to allocate once a budget is spent.
int g_budget = 0;

// Returns true as many times as the budget says and false from then on, since the count simply
// goes on below zero.
bool Spend() {
    return g_budget-- > 0;
}

// Children are allocated by the node above them and the root by its tree, so both classes need the
// override for the budget to cover the whole tree.
class FailingNode : public QxTreelite {
  public:
    Treelite* Allocate_Node() override { return Spend() ? new FailingNode : nullptr; }
};

class FailingTree : public QxTree {
  public:
    Treelite* Allocate_Node() override { return Spend() ? new FailingNode : nullptr; }
};

class FailingForest : public QxForest {
  public:
    Tree* Allocate_Tree() override { return Spend() ? new FailingTree : nullptr; }
};

TEST_F(TreeTest, AllocationFailures) {
    // The tree takes six allocations in this order: tree object, root, left child, leaf 1, leaf 2,
    // leaf 3. A budget of 4 therefore fails at leaf 2 and one of 5 at leaf 3, both right children,
    // which give 7; a left child gives 6 and the root 1. Only a failed tree object prints a
    // message.
    struct Case {
        int budget;
        int expected;
        const char* error;
    } cases[] = {
        {0, -1, "ERROR: Unable to Allocate_Tree within Read_Forest\n"},
        {1, 1, ""},  // root
        {2, 6, ""},  // left child of the root
        {4, 7, ""},  // right child of the left child
        {5, 7, ""},  // right child of the root
        {6, 0, ""},
    };
    for (const Case& c : cases) {
        d2leaf.Create(kDistids);
        FailingForest forest;
        Open(2, {{1, N::Internal(N::Internal(N::Leaf(1), N::Leaf(2)), N::Leaf(3))}});
        // Set right before the read, so that nothing else draws on it.
        g_budget = c.budget;
        CaptureStderr();
        EXPECT_EQ(forest.Read_Forest(file_, -1), c.expected) << c.budget;
        EXPECT_EQ(GetCapturedStderr(), c.error);
    }
}

TEST_F(TreeTest, TreesAndRootsAreDeletedOnceInAnyOrder) {
    // Each step removes trees 1 and 2 by another route: through the forest, by the root, by the
    // tree object, or by deleting the only leaf. Whichever end goes first must take the other with
    // it and clear both the forest's slot and the table entries, or the forest's destructor would
    // delete them a second time.
    enum Step { kDeleteTree, kDeleteRoot, kDeleteTreeObject, kDeleteRootLeaf };
    for (Step step : {kDeleteTree, kDeleteRoot, kDeleteTreeObject, kDeleteRootLeaf}) {
        SCOPED_TRACE(step);
        d2leaf.Create(kDistids);
        {
            QxForest forest;
            Open(4, {{1, N::Leaf(4)}, PhoneTree(2), PhoneTree(3)});
            ASSERT_EQ(forest.Read_Forest(file_, -1), 0);
            Tree* one = forest.tree(1);
            Tree* two = forest.tree(2);
            switch (step) {
                case kDeleteTree:
                    EXPECT_EQ(forest.Delete_Tree(1), 0);
                    EXPECT_EQ(forest.Delete_Tree(2), 0);
                    break;
                case kDeleteRoot:
                    delete one->root;
                    delete two->root;
                    break;
                case kDeleteTreeObject:
                    delete one;
                    delete two;
                    break;
                case kDeleteRootLeaf:
                    // Tree 1 is a single leaf, so there is no parent to take over and the whole
                    // tree goes. Tree 2 has an inner root, which is why it is deleted directly.
                    Delete_Leaf(one->root);
                    delete two->root;
                    break;
            }
            EXPECT_EQ(forest.tree(1), nullptr);
            EXPECT_EQ(forest.tree(2), nullptr);
            EXPECT_EQ(d2leaf.Find(4), nullptr);
            // 21 is the left leaf of tree 2, by 10p + 1.
            EXPECT_EQ(d2leaf.Find(21), nullptr);
            EXPECT_NE(forest.tree(3), nullptr);
            // Indexes without a tree are ignored.
            for (int32_t index : {-1, 0, 2, 4}) EXPECT_EQ(forest.Delete_Tree(index), 0);
        }  // the forest deletes tree 3
        EXPECT_EQ(d2leaf.Find(31), nullptr);
    }
}

TEST_F(TreeTest, DistidOfADeletedTreeCanBeTakenByALaterTree) {
    Open(3, {{1, N::Leaf(7)}, {2, N::Internal(N::Leaf(7), N::Leaf(8))}});
    ASSERT_EQ(forest_->Read_Forest(file_, 1), 0);
    // The deletion must free distid 7 in the table; otherwise the next read would report it as
    // repeated and leave the entry as it was.
    forest_->Delete_Tree(1);
    EXPECT_EQ(d2leaf.Find(7), nullptr);
    CaptureStderr();
    ASSERT_EQ(forest_->Read_Forest(file_, 2), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(d2leaf.Find(7), forest_->tree(2)->root->left);
}

// Trees of pooled DistidTreelite nodes.
class DistidTree : public Tree {
  public:
    // The nothrow form returns null when memory runs out, which the reader turns into a return
    // code.
    Treelite* Allocate_Node() override { return new (std::nothrow) DistidTreelite; }
};
class DistidForest : public Forest {
  public:
    Tree* Allocate_Tree() override {
        Tree* t = new (std::nothrow) DistidTree;
        // An override that makes its own tree has to set the link to the forest itself.
        if (t) t->owner = this;
        return t;
    }
};

// A balanced tree over the distids first to last.
N Balanced(uint16_t first, uint16_t last) {
    // first must not be greater than last, or the recursion would not end. Both ends are included:
    // 1 to 3 splits into 1 to 2 and 3 alone. A range of n distids gives 2n - 1 nodes, so 200
    // leaves take 399.
    if (first == last) return N::Leaf(first);
    const auto middle = static_cast<uint16_t>((first + last) / 2);
    return N::Internal(Balanced(first, middle), Balanced(static_cast<uint16_t>(middle + 1), last));
}

TEST_F(TreeTest, PooledNodesFormWholeTreesAndAreDeletedWithThem) {
    // 2 x 200 leaves: 798 nodes, several pool blocks.
    d2leaf.Create(400);
    {
        DistidForest forest;
        Open(3, {{1, Balanced(1, 200)}, {2, Balanced(201, 400)}});
        ASSERT_EQ(forest.Read_Forest(file_, -1), 0);
        Treelite* root = forest.tree(1)->root;
        EXPECT_EQ(Count_Leaves(root), 200);
        std::vector<int> distids;
        // The walk goes from left to right, so the distids come in the order in which Balanced
        // laid them out.
        Walk_Leaves(root, [&](Treelite* leaf) {
            auto* node = static_cast<DistidTreelite*>(leaf);
            EXPECT_EQ(d2leaf.Find(node->distid), node);
            distids.push_back(node->distid);
        });
        ASSERT_EQ(distids.size(), 200u);
        EXPECT_EQ(distids.front(), 1);
        EXPECT_EQ(distids.back(), 200);
        Treelite* first = root;
        while (!first->is_leaf()) first = first->left;
        // Deleting one leaf before the rest checks that a tree whose shape has changed is still
        // taken down completely.
        Delete_Leaf(first);
        EXPECT_EQ(Count_Leaves(root), 199);
        delete root;
        EXPECT_EQ(forest.tree(1), nullptr);
        EXPECT_EQ(d2leaf.Find(200), nullptr);
    }
    // Tree 2 was not deleted by hand; its last distid is gone because the forest went out of
    // scope.
    EXPECT_EQ(d2leaf.Find(400), nullptr);
}

TEST_F(TreeTest, WriteDataWritesLeafDistids) {
    QxTreelite* root = Load(N::Internal(N::Leaf(0x1234), N::Leaf(2)));
    const std::string path = dir_.file("out.bin");
    {
        ForestFile out;
        ASSERT_TRUE(out.Open(path.c_str(), "write"));
        // An inner node writes nothing and reports success, so the file holds only the two bytes
        // of the left leaf, low byte first.
        EXPECT_EQ(root->Write_Data(out), 0);
        EXPECT_EQ(root->left->Write_Data(out), 0);
    }
    // The block above has ended, so the file object is destroyed before its contents are read
    // back.
    EXPECT_EQ(ReadFileText(path), std::string("\x34\x12", 2));
}

// A thread reads into the table its scope names and leaves d2leaf alone; the
// leaf deletion and the destruction of the tree keep that same table.
TEST_F(TreeTest, AThreadReadsIntoItsOwnLeafTable) {
    QxTreelite other;  // a leaf of a tree read before
    other.distid = 7;
    d2leaf.Set(7, &other);
    LeafPointerTable own;
    // The copy carries the entry for distid 7 along, which must still be there after the thread is
    // done.
    own.CopyFrom(d2leaf);
    std::thread reader([&] {
        // While the scope lives, reads and deletions in this thread go to own. It has to come
        // before the read, or the leaves would be entered in d2leaf.
        LeafTableScope scope(own);
        Open(3, {PhoneTree(1)});
        ASSERT_EQ(forest_->Read_Forest(file_, 1), 0);
        Treelite* root = forest_->tree(1)->root;
        EXPECT_EQ(own.Find(11), root->left);
        EXPECT_EQ(own.Find(12), root->right);
        Delete_Leaf(root->left);
        EXPECT_EQ(own.Find(11), nullptr);
        EXPECT_EQ(own.Find(12), root);
        forest_->Delete_Tree(1);
        EXPECT_EQ(own.Find(12), nullptr);
    });
    // Joining first makes it valid to look at both tables from the main thread.
    reader.join();
    EXPECT_EQ(own.n(), kDistids);
    EXPECT_EQ(own.Find(7), &other);
    // The distids of the tree read in the thread must not have reached the shared table.
    for (uint16_t d : {11, 12}) EXPECT_EQ(d2leaf.Find(d), nullptr) << d;
    own.Release();
}

}  // namespace
