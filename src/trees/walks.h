// Walks over a tree and the deletion of a leaf, for the pruning of a phone's
// tree. Every walk clears the marks below its start node first and marks each
// node it visits, skipping a node found marked, so that malformed input
// cannot make it loop. Only leaves (child count 0) and internal nodes (2)
// are entered; a malformed node is neither visited nor given to a callback.
//
// Callbacks are any callable taking the node (a Treelite*); for trees of
// QxTreelite nodes they may cast it. Context travels in the callable itself.
#pragma once

#include <cstdint>
#include <utility>

#include "trees/treelite.h"

class Qx;

// Clears the mark of n and of every node reachable through internal nodes.
void Clear_Marks(Treelite* n);
// The number of leaves below s (s itself when it is a leaf).
int Count_Leaves(Treelite* s);
// The sum of the vector counts of the leaves below n.
int64_t Sum_Counts(QxTreelite* n);
// Removes leaf x. A sibling leaf folds into the parent, which becomes a leaf
// in their place (the hooks pass on the distid and statistics); a sibling
// subtree takes the parent's place under it; a root takes its tree with it.
// An internal node is refused with a message on the standard error stream.
void Delete_Leaf(Treelite* x);
// Gives the leaves below n whose statistics fail Qx::Check_Matrix the
// variances of the smallest enclosing subtree whose pooled statistics pass,
// keeping their means. acc (empty, double mode) receives the pooled
// statistics of n's subtree. 0 when repaired or regular; -10 when the
// statistics below n stay singular.
int Repair_Singular(QxTreelite* n, Qx& acc);

namespace walks_detail {

inline bool TakeMark(Treelite* n) {
    if (n->mark) return false;
    n->mark = 1;
    return true;
}

template <class F>
void VisitLeaves(Treelite* n, F& f) {
    if (n->mark) return;
    for (;;) {
        n->mark = 1;
        if (n->is_leaf()) {
            f(n);
            return;
        }
        if (!n->is_internal()) return;
        VisitLeaves(n->left, f);
        n = n->right;
        if (n->mark) return;
    }
}

template <class F>
void VisitPostorder(Treelite* n, F& f) {
    if (!TakeMark(n)) return;
    if (n->is_leaf()) {
        f(n);
    } else if (n->is_internal()) {
        VisitPostorder(n->left, f);
        VisitPostorder(n->right, f);
        f(n);
    }
}

struct Candidate {
    Treelite* node;
    double cost;
};

template <class C>
Candidate Cheapest(Treelite* n, C& cost) {
    if (!TakeMark(n)) return {nullptr, 0.0};
    if (!n->is_internal()) return {nullptr, 0.0};
    Candidate l = Cheapest(n->left, cost);
    Candidate r = Cheapest(n->right, cost);
    if (l.node == nullptr && r.node == nullptr) return {n, cost(n)};
    if (l.node == nullptr) return r;
    if (r.node == nullptr) return l;
    // Equal costs go to the right; unordered ones to the left.
    return !(l.cost >= r.cost) ? l : r;
}

}  // namespace walks_detail

// Calls f once for every leaf below s, left to right. f must not change the tree.
template <class F>
void Walk_Leaves(Treelite* s, F&& f) {
    if (s == nullptr) return;
    Clear_Marks(s);
    walks_detail::VisitLeaves(s, f);
}

// Calls f on every leaf and internal node below s, children before their
// parent, left subtree before right. f may delete a child of the node it is
// given: the walk never returns to the children of a node it has given to f.
template <class F>
void Walk_Postorder(Treelite* s, F&& f) {
    if (s == nullptr) return;
    Clear_Marks(s);
    walks_detail::VisitPostorder(s, f);
}

// The internal node of least cost among those whose children are both not
// internal, or none. cost(node) returns a double and is called once per
// candidate; among equal costs the candidate further right wins.
template <class C>
Treelite* Find_Cheapest(Treelite* s, C&& cost) {
    if (s == nullptr) return nullptr;
    Clear_Marks(s);
    return walks_detail::Cheapest(s, cost).node;
}
