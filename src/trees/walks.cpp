/*
 * Counts leaves, sums their vector counts, removes a leaf and repairs singular statistics on a
 * binary tree. The counting walks clear the marks from their start node before setting them again,
 * so two walks over the same nodes cannot be interleaved. Deletion runs the node's hook while the
 * links are still whole, then relinks, then frees. The repair recurses bottom-up, pooling
 * statistics as it returns.
 */
#include "trees/walks.h"

#include <cstdio>

#include "system/dspmgr.h"
#include "trees/qx.h"

namespace {

int CountBelow(Treelite* n) {
    if (!walks_detail::TakeMark(n)) return 0;
    if (n->is_leaf()) return 1;
    // A malformed node falls past both tests and adds 0, so its children are not counted.
    if (n->is_internal()) return CountBelow(n->left) + CountBelow(n->right);
    return 0;
}

// Every leaf below n takes acc's variances; its mean, sum and count stay.
void CopyVariances(Treelite* n, const Qx& acc) {
    Walk_Leaves(n, [&acc](Treelite* leaf) {
        Qx* stats = static_cast<QxTreelite*>(leaf)->statistics;
        if (stats == nullptr) return;
        double* variance = stats->second_moment();
        const int32_t dimension =
            stats->dimension() < acc.dimension() ? stats->dimension() : acc.dimension();
        for (int32_t i = 0; i < dimension; ++i) variance[i] = acc.second_moment()[i];
    });
}

}  // namespace

void Clear_Marks(Treelite* n) {
    if (n == nullptr) return;
    n->mark = 0;
    // Recursion handles the left child and the loop the right one, so a long right-leaning chain
    // costs no stack.
    while (n->is_internal()) {
        Clear_Marks(n->left);
        n = n->right;
        n->mark = 0;
    }
}

int Count_Leaves(Treelite* s) {
    if (s == nullptr) return 0;
    Clear_Marks(s);
    return CountBelow(s);
}

int64_t Sum_Counts(QxTreelite* n) {
    int64_t total = 0;
    Walk_Leaves(n, [&total](Treelite* leaf) { total += static_cast<QxTreelite*>(leaf)->count; });
    return total;
}

void Delete_Leaf(Treelite* x) {
    if (x->child_count == 1 || x->child_count == 2) {
        DspMgr_ShowError("ERROR: Cannot delete an internal node.\n");
        return;
    }
    if (x->child_count > 2) return;
    // The hook must run first: it reaches the sibling and the parent through links that are cut
    // below.
    x->Delete_Hook();
    if (x->parent_count == 1 && x->parent != nullptr) {
        Treelite* p = x->parent;
        Treelite* s = Sibling(x);
        p->child_count = s->child_count;
        s->child_count = 0;
        if (p->child_count == 1) {
            DspMgr_ShowError("ERROR: Treelite node has 1 child\n");
            return;
        }
        if (p->child_count == 2) {
            // The parent adopts the sibling's subtrees.
            p->left = s->left;
            p->right = s->right;
            p->left->parent = p;
            p->right->parent = p;
        } else {
            // Both former children are deleted below, so the parent, now a leaf, must not keep
            // pointers that its destructor would delete again.
            p->left = p->right = nullptr;
        }
        // The destructor deletes whatever children a node holds, so without this the adopted
        // subtrees would die with s.
        s->left = s->right = nullptr;
        delete s;
        delete x;
    } else {
        // A root: deleting it deletes its tree.
        delete x;
    }
}

int Repair_Singular(QxTreelite* n, Qx& acc) {
    if (n->is_leaf()) {
        // A leaf without vectors has nothing to pool and counts as failing,
        // as an empty Qx would.
        if (n->statistics == nullptr) return -2;
        acc.add(*n->statistics);
        return n->statistics->Check_Matrix();
    }
    if (!n->is_internal()) return 0;

    Qx a;
    Qx b;
    a.Allocate(acc.dimension(), 1);
    b.Allocate(acc.dimension(), 1);
    // Both sides are visited even when the left fails, because acc needs the pool of the whole
    // subtree.
    const int rl = Repair_Singular(static_cast<QxTreelite*>(n->left), a);
    const int rr = Repair_Singular(static_cast<QxTreelite*>(n->right), b);
    acc.add(a);
    acc.add(b);

    int result = 0;
    if (rl != 0 && rr == 0) {
        CopyVariances(n->left, acc);
    } else if (rl == 0 && rr != 0) {
        CopyVariances(n->right, acc);
    } else if (rl != 0 && rr != 0) {
        if (acc.Check_Matrix() == 0) {
            CopyVariances(n->left, acc);
            CopyVariances(n->right, acc);
        } else {
            // The caller one level up sees -10 as a failed side and tries again with its larger
            // pool.
            result = -10;
        }
    }
    return result;
}
