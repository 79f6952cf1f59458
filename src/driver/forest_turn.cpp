#include "driver/forest_turn.h"

#include <algorithm>

#include "driver/phone_state.h"
#include "driver/statistics_pass.h"
#include "trees/leaf_pointers.h"
#include "trees/treelite.h"

namespace {

// d2leaf gains the entries that a phone's reading added outside the phone's
// own tree: the leaves of the trees read on the way, which stay in the forest.
void KeepTreesReadOnTheWay(const LeafPointerTable& phone_table, const Treelite* root) {
    for (int32_t d = 0; d <= phone_table.n(); ++d) {
        const auto distid = static_cast<uint32_t>(d);
        DistidTreelite* leaf = phone_table.Find(distid);
        if (leaf != nullptr && d2leaf.Find(distid) == nullptr && Root_Of(leaf) != root)
            d2leaf.Set(distid, leaf);
    }
}

}  // namespace

bool ForestTurn::Read(PhoneState& phone, bool selected, LeafPointerTable& table) {
    const int32_t index = phone.index;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this, index] { return turn_ == index || index >= end_; });
        if (index >= end_) return false;
    }
    if (selected) {
        Check_Prior(phone);
        // The table a run of one phone after another would show this reading.
        table.CopyFrom(d2leaf);
        Read_Phone_Tree(phone);
        KeepTreesReadOnTheWay(table, phone.root);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        turn_ = index + 1;
    }
    changed_.notify_all();
    return true;
}

void ForestTurn::AbandonFrom(int32_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_ = std::min(end_, index);
    }
    changed_.notify_all();
}
