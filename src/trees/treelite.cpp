#include "trees/treelite.h"

#include <cstdio>

#include "system/dspmgr.h"
#include "trees/forest.h"
#include "trees/leaf_pointers.h"
#include "trees/qx.h"
#include "trees/treefile.h"

namespace {

// The pool of DistidTreelite nodes: blocks of 168 nodes, each handed out
// from its end toward its start. Blocks stay chained from the pool for the
// life of the process and are never released.
constexpr int kPoolBlockNodes = 168;

struct PoolBlock {
    alignas(DistidTreelite) unsigned char node[kPoolBlockNodes][sizeof(DistidTreelite)];
    PoolBlock* previous = nullptr;
};

struct NodePool {
    PoolBlock* current = nullptr;
    int left = 0;  // nodes not yet handed out in the current block
};

NodePool& ThePool() {
    static NodePool pool;
    return pool;
}

// A node below a parent node (a root has only its tree).
bool HasParentNode(const Treelite* x) {
    return x->parent_count == 1 && x->parent != nullptr;
}

}  // namespace

// ---- Treelite

Treelite* Treelite::Allocate_Node() {
    return new (std::nothrow) Treelite;
}

Treelite::~Treelite() {
    if (tree != nullptr) {
        Tree* owner = tree;
        owner->root = nullptr;
        delete owner;
        tree = nullptr;
    }
    // Whatever the child count says: a node left with one child by a leaf
    // deletion that stopped still holds both of its former children.
    delete left;
    delete right;
    left = right = nullptr;
    child_count = 0;
}

void Treelite::Delete_Hook() {}

int Treelite::Read_Data(TreeFile&) {
    return 0;
}

int Treelite::Write_Data(TreeFile&) {
    return 0;
}

// ---- DistidTreelite

void* DistidTreelite::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size != sizeof(DistidTreelite)) return ::operator new(size, std::nothrow);
    NodePool& pool = ThePool();
    if (pool.left == 0) {
        auto* block = new (std::nothrow) PoolBlock;
        if (block == nullptr) return nullptr;
        block->previous = pool.current;
        pool.current = block;
        pool.left = kPoolBlockNodes;
    }
    --pool.left;
    return pool.current->node[pool.left];
}

void* DistidTreelite::operator new(std::size_t size) {
    void* node = operator new(size, std::nothrow);
    if (node == nullptr) throw std::bad_alloc();
    return node;
}

void DistidTreelite::operator delete(void* node, std::size_t size) noexcept {
    if (size != sizeof(DistidTreelite)) ::operator delete(node);
    // A pooled node's memory stays in its block.
}

Treelite* DistidTreelite::Allocate_Node() {
    return new (std::nothrow) DistidTreelite;
}

DistidTreelite::~DistidTreelite() {
    // A deleted leaf must not stay reachable through the table.
    LeafPointerTable& table = LeafTable();
    if (table.Find(distid) == this) table.Set(distid, nullptr);
}

int DistidTreelite::Read_Data(TreeFile& file) {
    if (child_count != 0) return 0;
    if (!ReadLE16(file, distid)) return 2;
    LeafPointerTable& table = LeafTable();
    if (table.Covers(distid)) {
        if (table.Find(distid) != nullptr) {
            char message[80];
            std::snprintf(message, sizeof message,
                          "ERROR: Distid %d appears more than once in tree file", distid);
            DspMgr_ShowError(message);
            return -1;
        }
        table.Set(distid, this);
    }
    return 0;
}

int DistidTreelite::Write_Data(TreeFile& file) {
    if (child_count == 0) WriteLE16(file, distid);
    return 0;
}

bool DistidTreelite::LeaveTable() {
    LeafPointerTable& table = LeafTable();
    if (!table.Covers(distid)) return true;
    if (table.Find(distid) != this) {
        DspMgr_ShowError("ERROR: Deleted leaf does not match value in d2leaf array\n");
        return false;
    }
    table.Set(distid, nullptr);
    return true;
}

void DistidTreelite::PassSiblingDistid() {
    if (!HasParentNode(this)) return;
    auto* sibling = static_cast<DistidTreelite*>(Sibling(this));
    if (!sibling->is_leaf()) return;
    auto* p = static_cast<DistidTreelite*>(parent);
    LeafPointerTable& table = LeafTable();
    if (table.Covers(sibling->distid)) {
        if (table.Find(sibling->distid) != sibling) {
            DspMgr_ShowError("ERROR: Sibling of deleted leaf does not match\n");
            return;
        }
        table.Set(sibling->distid, p);
    }
    p->distid = sibling->distid;
}

void DistidTreelite::Delete_Hook() {
    if (!LeaveTable()) return;
    PassSiblingDistid();
}

// ---- QxTreelite

Treelite* QxTreelite::Allocate_Node() {
    return new (std::nothrow) QxTreelite;
}

void QxTreelite::Delete_Hook() {
    if (!LeaveTable()) return;
    if (HasParentNode(this) && Sibling(this)->is_leaf()) {
        auto* p = static_cast<QxTreelite*>(parent);
        auto* l = static_cast<QxTreelite*>(p->left);
        auto* r = static_cast<QxTreelite*>(p->right);
        if (l->statistics != nullptr && r->statistics != nullptr) {
            // R's bin is added into L's, which the parent now shares.
            p->statistics = l->statistics;
            l->statistics->add(*r->statistics);
            p->count = l->count + r->count;
            p->merge_cost_valid = 0;
        } else if (l->statistics != nullptr || r->statistics != nullptr) {
            // Only one leaf of the pair received vectors: the parent keeps them.
            const QxTreelite* holder = l->statistics != nullptr ? l : r;
            p->statistics = holder->statistics;
            p->count = holder->count;
            p->merge_cost_valid = 0;
        }
    }
    PassSiblingDistid();
}
