/*
 * Keeps the distid-to-leaf table and the choice of table per thread. LeafTable returns the table
 * of the innermost live LeafTableScope on the calling thread, else d2leaf.
 */
#include "trees/leaf_pointers.h"

#include <algorithm>

#include "system/bitmgr.h"

constinit LeafPointerTable d2leaf;

namespace {
thread_local LeafPointerTable* t_table = nullptr;
}  // namespace

LeafPointerTable& LeafTable() {
    return t_table != nullptr ? *t_table : d2leaf;
}

// Scopes on one thread may nest but must end in reverse order, since each restores the pointer it
// found.
LeafTableScope::LeafTableScope(LeafPointerTable& table) : previous_(t_table) {
    t_table = &table;
}

LeafTableScope::~LeafTableScope() {
    t_table = previous_;
}

// Distids run from 0 to n inclusive, so n = 3 obtains 4 entries.
void LeafPointerTable::Create(int32_t n) {
    Release();
    entries_ = static_cast<DistidTreelite**>(
        BitMgr_Alloc(n + 1, static_cast<int32_t>(sizeof(DistidTreelite*)), "Leaf Pointers"));
    n_ = n;
    for (int32_t d = 0; d <= n; ++d) entries_[d] = nullptr;
}

void LeafPointerTable::Release() {
    if (entries_ != nullptr) BitMgr_Free(entries_);
    entries_ = nullptr;
    n_ = -1;
}

void LeafPointerTable::CopyFrom(const LeafPointerTable& other) {
    if (!other.exists()) {
        Release();
        return;
    }
    if (!exists() || n_ != other.n_) Create(other.n_);
    std::copy(other.entries_, other.entries_ + n_ + 1, entries_);
}
