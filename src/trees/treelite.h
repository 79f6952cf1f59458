// Tree nodes. Treelite is a node of a binary tree; DistidTreelite adds the
// distribution id (distid) of a leaf and registers leaves in d2leaf;
// QxTreelite adds the vector count, the borrowed Qx statistics and the cached
// merge cost that the pruning uses. A tree is made of one class of node: the
// reader creates every child through its parent's Allocate_Node.
//
// A node owns its descendants. A root's tree reference points at the Tree
// that owns it, and ownership runs both ways: deleting a root deletes its
// tree, deleting a tree deletes its root, each exactly once.
//
// A node is a leaf with child count 0 and internal with 2; any other child
// count marks a malformed node that no walk enters and that cannot be deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

class Qx;
class Tree;
class TreeFile;

class Treelite {
  public:
    Treelite() = default;
    Treelite(const Treelite&) = delete;
    Treelite& operator=(const Treelite&) = delete;

    // A new, unlinked node of this node's class, or none when memory is exhausted.
    virtual Treelite* Allocate_Node();
    // Deletes the children it holds, whatever its child count, and so every
    // descendant; a root with a tree also deletes that tree.
    virtual ~Treelite();
    // Called by Delete_Leaf on a leaf just before it is removed.
    virtual void Delete_Hook();
    // The node's own data after its header in the forest file; none here.
    virtual int Read_Data(TreeFile& file);
    virtual int Write_Data(TreeFile& file);

    bool is_leaf() const { return child_count == 0; }
    bool is_internal() const { return child_count == 2; }

    uint16_t mark = 0;         // visit mark of the walks
    uint8_t parent_count = 0;  // 0 for a root, 1 below it
    uint8_t child_count = 0;
    Treelite* parent = nullptr;  // the parent node; none for a root
    Tree* tree = nullptr;        // for a root: the tree that owns it
    Treelite* left = nullptr;
    Treelite* right = nullptr;
};

// The other child of x's parent (x's parent must exist).
inline Treelite* Sibling(const Treelite* x) {
    return x->parent->left == x ? x->parent->right : x->parent->left;
}

// The root of the tree that node lies in.
inline const Treelite* Root_Of(const Treelite* node) {
    while (node->parent_count == 1 && node->parent != nullptr) node = node->parent;
    return node;
}

class DistidTreelite : public Treelite {
  public:
    DistidTreelite() = default;
    Treelite* Allocate_Node() override;
    // Clears the node's d2leaf entry when it still refers to this node.
    ~DistidTreelite() override;
    // Keeps d2leaf consistent: the deleted leaf leaves the table and a sibling
    // leaf's entry and distid pass to the parent, which takes its place.
    void Delete_Hook() override;
    // A leaf reads its distid (little-endian, 2 bytes) and registers in
    // d2leaf. 0; 2 when the distid cannot be read; -1 when its entry is
    // already taken (the first leaf keeps it).
    int Read_Data(TreeFile& file) override;
    // A leaf writes its distid; an internal node nothing. Returns 0.
    int Write_Data(TreeFile& file) override;

    // Nodes of exactly this class come from a private pool of 168-node
    // blocks, handed out from the end of a block toward its start; their
    // memory is never returned one node at a time.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* node, std::size_t size) noexcept;

    uint16_t distid = 0;  // 0 in internal nodes

  protected:
    // The hook's first step: removes this leaf from d2leaf. False when its
    // entry refers to another node (reported; the hook then stops).
    bool LeaveTable();
    // The hook's last steps: a sibling leaf's entry and distid pass to the parent.
    void PassSiblingDistid();
};

class QxTreelite : public DistidTreelite {
  public:
    QxTreelite() = default;
    Treelite* Allocate_Node() override;
    ~QxTreelite() override = default;
    // As DistidTreelite's, and the parent takes over the statistics of the
    // pair: both merged into the left leaf's Qx, or the one leaf's that has any.
    void Delete_Hook() override;

    // Ordinary heap nodes.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return ::operator new(size, std::nothrow);
    }
    static void operator delete(void* node) noexcept { ::operator delete(node); }

    double merge_cost = 0.0;  // cached Qx::Distortion of the two leaf children
    int16_t merge_cost_valid = 0;
    int32_t count = 0;         // vectors at this leaf
    Qx* statistics = nullptr;  // borrowed from the run driver's bins; none until the first vector
};
