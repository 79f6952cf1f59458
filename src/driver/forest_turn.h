// The forest file of a multi-threaded run is read in phone order, one phone
// at a time, each phone up to its own tree, as a run of one phone after
// another reads it. Each phone in work reads through a leaf pointer table of
// its own, which shows at its reading what the program-wide table (d2leaf)
// would show on one thread: the leaves of the trees read on the way (for
// skipped phones) stay in the forest and in the program-wide table.
//
// Invariant, under the lock: the trees of the phones before turn_ are read
// (or their phones skipped) and d2leaf holds the leaves read on the way for
// them; the phone of turn_ is the only one that may read. From end_ on no
// phone reads: the run ends before them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class LeafPointerTable;
struct PhoneState;

class ForestTurn {
  public:
    explicit ForestTurn(int32_t phones) : end_(phones) {}

    // Waits for the phone's turn; then, for a selected phone, checks its
    // prior and reads its tree through table (this thread's table), and
    // passes the turn on. False, with nothing read, when the phone is
    // abandoned first. A quit on the way leaves the turn untaken, so that no
    // phone after it reads.
    bool Read(PhoneState& phone, bool selected, LeafPointerTable& table);
    // No phone from index on reads (0: the run stops).
    void AbandonFrom(int32_t index);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;  // the turn moved or end_ fell
    int32_t turn_ = 0;
    int32_t end_;
};
