#include "trees/leaf_pointers.h"

#include "system/bitmgr.h"

constinit LeafPointerTable d2leaf;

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
