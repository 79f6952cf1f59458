// The ordered commit of the phones of a multi-threaded run. Workers take the
// phones in ascending order and end them in any order; the committing thread
// takes them back in phone order, each once its work has ended, reports it
// and puts its files in place. A phone's slot holds what its work left for the
// commit: its captured output, its quit and its output files, written and
// waiting to be put in place.
//
// Invariant, under the lock: taken_ <= committed_ + window_ (no phone runs
// ahead of the oldest phone not yet committed by the window or more), every
// phone before taken_ was taken once, and a slot marked done is no longer
// touched by its worker. From limit_ on no phone is taken, and a phone in
// work there is abandoned: a phone before it has quit (limit_ is the phone
// after the first quit met so far), or the run stops (limit_ 0).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/phone_output.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"

class PhoneCommits {
  public:
    // One phone on its way from a worker to the commit. Its worker fills it
    // until End; the committing thread reads it after WaitDone.
    struct Slot {
        OutputCapture capture;
        std::optional<DeferredQuit> quit;
        std::optional<PhoneOutput> output;
    };

    // window: 1 or more.
    PhoneCommits(int32_t phones, int32_t window);

    int32_t phones() const { return static_cast<int32_t>(slots_.size()); }
    Slot& slot(int32_t index) { return slots_[static_cast<size_t>(index)]; }

    // The next phone to work on, once the window leaves room for it; -1 when
    // no phone is left to take (every phone taken, or the rest abandoned).
    int32_t Take();
    // The phone's work has ended, its slot filled; a quit in the slot
    // abandons the phones after it. True for the last phone to end.
    bool End(int32_t index);
    // Abandons the phones from index on (0: every phone, the run stops).
    void AbandonFrom(int32_t index);
    bool Abandoned(int32_t index) const { return index >= limit_.load(std::memory_order_relaxed); }

    // On the committing thread: waits until the phone's work has ended.
    Slot& WaitDone(int32_t index);
    // The phone is committed: the window moves on past it.
    void Committed(int32_t index);

  private:
    std::vector<Slot> slots_;
    const int32_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a phone ended or was committed, or the limit fell
    std::vector<bool> done_;           // the phone's work has ended
    int32_t taken_ = 0;
    int32_t committed_ = 0;
    int32_t ended_ = 0;
    std::atomic<int32_t> limit_;
};
