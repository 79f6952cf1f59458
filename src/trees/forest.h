// Trees and the forest: a Tree holds one root; the Forest holds one tree
// slot per tree index and reads the trees from the forest file one phone at
// a time (Read_Forest). QxForest, QxTree and QxTreelite are the classes the
// run uses; the base classes give the structure, and the reader works on
// them through their virtual operations.
//
// Ownership: the forest owns its trees, a tree its root, a node its
// descendants. A tree and its root each detach the other before deleting it,
// so deleting either deletes both exactly once; a deleted tree leaves its
// owner's slot empty.
//
// Forest file (binary, little-endian, no padding, read sequentially):
//   int32  N             number of tree slots; tree indices 0 to N - 1
//   then, to the end of the file, repeated:
//   uint16 tree index
//   node record of the root, in pre-order:
//     uint16 node word   (stored in the mark, not used)
//     uint8  parent count  0 for the root, 1 for every other node
//     uint8  child count   0 leaf, 2 internal
//     uint16 distid        leaves only
//     left subtree record, right subtree record   internal nodes only
// There is no end marker.
//
// Tree indices are 16-bit, so a slot count outside 0 to kMaxTreeSlots is a
// damaged (or wrong) file and is refused before anything is allocated. A tree
// deeper than kMaxTreeDepth levels (the root is level 1) is refused too: real
// trees are a few dozen levels deep, and the reader, the walks and the node
// destructors recurse once per level.
#pragma once

#include <cstdint>

#include "trees/treelite.h"

class Forest;
class TreeFile;

inline constexpr int32_t kMaxTreeSlots = 65536;
inline constexpr int32_t kMaxTreeDepth = 1024;

class Tree {
  public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Creates the root node: a Treelite here.
    virtual Treelite* Allocate_Node();
    // Deletes the root (and so every node), then empties its owner's slot.
    virtual ~Tree();
    // Per-tree data after the tree index; none.
    virtual int Read_Data(TreeFile& file);
    virtual int Write_Data(TreeFile& file);

    Forest* owner = nullptr;
    Treelite* root = nullptr;
};

class QxTree : public Tree {
  public:
    // Creates a QxTreelite root.
    Treelite* Allocate_Node() override;
    ~QxTree() override = default;
};

class Forest {
  public:
    Forest() = default;
    Forest(const Forest&) = delete;
    Forest& operator=(const Forest&) = delete;

    // Creates an empty tree owned by this forest.
    virtual Tree* Allocate_Tree();
    // Deletes every tree still held and releases the slots.
    virtual ~Forest();
    // Per-forest data after the header; none.
    virtual int Read_Data(TreeFile& file);
    virtual int Write_Data(TreeFile& file);

    // Reads trees from the file's current position until one with an index
    // of at least up_to has been read (up_to negative: every tree) or the
    // file ends. The header is read on the first call; calls continue where
    // the previous one stopped. Results:
    //   0  the requested tree was read, or the file ended first
    //   1  no slot count or one outside 0 to kMaxTreeSlots (reported on the
    //      standard error stream); a tree index not below the slot count or
    //      seen before; the root could not be created; a node's word missing
    //   2  a node's parent count missing or wrong (root not 0, below it not 1)
    //   3  a node's child count missing
    //   6, 7  the left or right child could not be created
    //   8  a tree deeper than kMaxTreeDepth (reported on the standard error stream)
    //  -1  a tree could not be created (reported on the standard error stream)
    int Read_Forest(TreeFile& file, int32_t up_to);
    // Deletes the tree in slot index, if any. Returns 0.
    int Delete_Tree(int32_t index);

    int32_t capacity() const { return capacity_; }
    // The tree in slot i, or none (also for i outside the slots).
    Tree* tree(int32_t i) const { return i >= 0 && i < capacity_ ? trees_[i] : nullptr; }

  private:
    friend class Tree;
    // Empties the first slot that holds t.
    void Forget(const Tree* t);

    int32_t capacity_ = 0;
    Tree** trees_ = nullptr;
    bool* seen_ = nullptr;  // per slot: a tree with this index was read
    int16_t header_read_ = 0;
};

class QxForest : public Forest {
  public:
    // Creates a QxTree; Read_Forest sets its owner.
    Tree* Allocate_Tree() override;
    ~QxForest() override = default;
};

// Reads node's record (and its subtrees) from file; node is at level depth
// (the root is level 1). 0, or the Read_Forest result of the failure: 1, 2,
// 3, 4 (a leaf's distid cut short), 6, 7 or 8 (a node below level
// kMaxTreeDepth, not reported here).
int Read_Node(Treelite* node, TreeFile& file, int32_t depth = 1);
