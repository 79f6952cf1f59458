// Shared set-up of the tree tests: a fresh d2leaf table, a temporary working
// directory, and forest files written from nested node records and opened
// for reading.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forest_file.h"
#include "tempdir.h"
#include "trees/forest.h"
#include "trees/leaf_pointers.h"
#include "trees/treefile.h"

// A tree of the given number of levels that leans left: every internal node
// has a leaf on its right, the deepest pair of leaves at the bottom. Leaf
// distids run from first down the tree.
inline NodeRecord LeftChain(int32_t levels, uint16_t first = 1) {
    NodeRecord node = NodeRecord::Leaf(static_cast<uint16_t>(first + levels - 1));
    for (int32_t level = levels - 1; level >= 1; --level)
        node = NodeRecord::Internal(std::move(node),
                                    NodeRecord::Leaf(static_cast<uint16_t>(first + level - 1)));
    return node;
}

class TreeTest : public ::testing::Test {
  protected:
    static constexpr int32_t kDistids = 40;

    void SetUp() override { d2leaf.Create(kDistids); }
    void TearDown() override { d2leaf.Release(); }

    // Writes bytes as the forest file and opens it for reading.
    ForestFile& OpenBytes(const std::string& bytes) {
        const std::string path = dir_.file("forest.bin");
        WriteFileText(path, bytes);
        file_.Close();
        EXPECT_TRUE(file_.Open(path.c_str()));
        return file_;
    }
    ForestFile& Open(int32_t slots, const std::vector<TreeRecord>& trees) {
        return OpenBytes(EncodeForest(slots, trees));
    }
    // Reads a one-tree forest (tree index 0) into a fresh forest_ and returns its root.
    QxTreelite* Load(const NodeRecord& root) {
        forest_ = std::make_unique<QxForest>();
        Open(1, {{0, root}});
        EXPECT_EQ(forest_->Read_Forest(file_, -1), 0);
        return static_cast<QxTreelite*>(forest_->tree(0)->root);
    }
    QxTreelite* Leaf(uint16_t distid) { return static_cast<QxTreelite*>(d2leaf.Find(distid)); }

    TempDir dir_{true};
    ForestFile file_;
    std::unique_ptr<QxForest> forest_ = std::make_unique<QxForest>();
};
