/*
 * Builds trees from the forest file and takes them down again. Read_Forest reads the slot count
 * once, then for each tree index creates a tree and its root and passes the root to Read_Node,
 * which recurses in file order. Trees and nodes come from virtual allocators, so the derived
 * classes decide what is built. Each object is linked to its owner before its contents are read,
 * so a read that fails midway leaves a partial tree that the forest can still delete.
 */
#include "trees/forest.h"

#include <cstdio>
#include <new>

#include "system/dspmgr.h"
#include "trees/treefile.h"

// ---- Tree

Treelite* Tree::Allocate_Node() {
    // On exhausted memory this gives null instead of throwing; the readers turn that into their
    // result codes.
    return new (std::nothrow) Treelite;
}

// Both links between tree and root are cut before the root is deleted, so neither destructor can
// start on the other again. Forget finds nothing if the caller has already emptied the slot.
Tree::~Tree() {
    if (root != nullptr) {
        Treelite* node = root;
        root = nullptr;
        node->tree = nullptr;
        delete node;
    }
    if (owner != nullptr) owner->Forget(this);
}

int Tree::Read_Data(TreeFile&) {
    return 0;
}

int Tree::Write_Data(TreeFile&) {
    return 0;
}

Treelite* QxTree::Allocate_Node() {
    return new (std::nothrow) QxTreelite;
}

// ---- Forest

Tree* Forest::Allocate_Tree() {
    Tree* t = new (std::nothrow) Tree;
    if (t != nullptr) t->owner = this;
    return t;
}

Tree* QxForest::Allocate_Tree() {
    return new (std::nothrow) QxTree;
}

Forest::~Forest() {
    for (int32_t i = 0; i < capacity_; ++i) {
        Tree* t = trees_[i];
        trees_[i] = nullptr;
        delete t;
    }
    // Released only after the loop, because each tree's destructor calls Forget, which scans
    // trees_.
    delete[] trees_;
    delete[] seen_;
}

int Forest::Read_Data(TreeFile&) {
    return 0;
}

int Forest::Write_Data(TreeFile&) {
    return 0;
}

void Forest::Forget(const Tree* t) {
    for (int32_t i = 0; i < capacity_; ++i) {
        if (trees_[i] == t) {
            trees_[i] = nullptr;
            return;
        }
    }
}

// An empty or out-of-range slot is no error. The seen_ mark stays set, so the same index is still
// refused if the file repeats it.
int Forest::Delete_Tree(int32_t index) {
    if (index >= 0 && index < capacity_ && trees_[index] != nullptr) {
        Tree* t = trees_[index];
        trees_[index] = nullptr;
        delete t;
    }
    return 0;
}

int Forest::Read_Forest(TreeFile& file, int32_t up_to) {
    if (header_read_ == 0) {
        // Set before the count is read, so the header is tried once even if that read fails.
        header_read_ = 1;
        int32_t slots = 0;
        if (!ReadLE32(file, slots)) return 1;
        if (slots < 0 || slots > kMaxTreeSlots) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "ERROR: Forest file %s holds %d tree slots, outside 0 to %d\n",
                          file.name(), slots, kMaxTreeSlots);
            DspMgr_ShowError(message);
            return 1;
        }
        // capacity_ is still 0 here, so any positive count allocates. A count of 0 leaves no
        // slots, and the first tree index is then refused.
        if (slots > capacity_) {
            delete[] trees_;
            delete[] seen_;
            trees_ = new (std::nothrow) Tree*[static_cast<std::size_t>(slots)];
            seen_ = new (std::nothrow) bool[static_cast<std::size_t>(slots)];
            if (trees_ == nullptr || seen_ == nullptr) {
                delete[] trees_;
                delete[] seen_;
                trees_ = nullptr;
                seen_ = nullptr;
                capacity_ = 0;
                return 1;
            }
            capacity_ = slots;
        }
        for (int32_t i = 0; i < capacity_; ++i) {
            trees_[i] = nullptr;
            seen_[i] = false;
        }
        Read_Data(file);
    }

    for (;;) {
        // The file may end between trees, not inside a tree's index.
        uint8_t low = 0;
        uint8_t high = 0;
        if (!ReadByte(file, low)) return 0;
        if (!ReadByte(file, high)) return 1;
        // Low byte first: bytes 0x2C, 0x01 give 0x012C, index 300.
        const uint16_t t = static_cast<uint16_t>(low | (high << 8));
        if (t >= capacity_) return 1;
        // The bytes after a repeated index cannot be read soundly.
        if (seen_[t]) return 1;
        seen_[t] = true;

        Tree* tree = Allocate_Tree();
        // Stored before anything is read into it, so the forest owns the tree on each error return
        // below.
        trees_[t] = tree;
        if (tree == nullptr) {
            DspMgr_ShowError("ERROR: Unable to Allocate_Tree within Read_Forest\n");
            return -1;
        }
        tree->owner = this;
        Treelite* root = tree->Allocate_Node();
        tree->root = root;
        if (root == nullptr) return 1;
        root->tree = tree;
        tree->Read_Data(file);
        int result = Read_Node(root, file);
        // Reported here because Read_Node does not know the tree index.
        if (result == 8) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "ERROR: Tree %d of forest file %s is deeper than %d levels\n", t,
                          file.name(), kMaxTreeDepth);
            DspMgr_ShowError(message);
        }
        if (result != 0) return result;
        if (root->parent_count != 0) return 2;
        // Indices need not arrive in order: with up_to 3, reading tree 5 stops the call even if
        // tree 3 has not come yet.
        if (up_to >= 0 && t >= up_to) return 0;
    }
}

int Read_Node(Treelite* node, TreeFile& file, int32_t depth) {
    // Checked before any byte of the node is read: the root is level 1, so level 1025 is the first
    // one refused.
    if (depth > kMaxTreeDepth) return 8;
    if (!ReadLE16(file, node->mark)) return 1;
    if (!ReadByte(file, node->parent_count)) return 2;
    if (!ReadByte(file, node->child_count)) return 3;
    // A node below another must say so: pruning treats a parent count of 0
    // as a root that owns its tree.
    if (node->parent != nullptr && node->parent_count != 1) return 2;
    // A repeated distid is reported and reading goes on; a leaf cut before
    // its distid ends the read.
    if (node->Read_Data(file) > 0) return 4;
    if (node->child_count == 2) {
        Treelite* left = node->Allocate_Node();
        if (left == nullptr) return 6;
        // The parent link must be set before the recursion, which uses it to require a parent
        // count of 1.
        left->parent = node;
        node->left = left;
        int result = Read_Node(left, file, depth + 1);
        if (result != 0) return result;
        Treelite* right = node->Allocate_Node();
        if (right == nullptr) return 7;
        right->parent = node;
        node->right = right;
        return Read_Node(right, file, depth + 1);
    }
    // Any child count other than 2 ends the record here, with no subtrees read.
    return 0;
}
