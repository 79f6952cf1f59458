// The threads of a run that have no phone left to take help the phones still
// in work: a pass that a phone's thread splits (pass_splitter.h) hands its
// parts to them. A part that no helper has started when the splitting thread
// is done with its own is taken back and run there, so a pass never waits
// for a busy helper.
//
// Invariant, under the lock: tasks_ holds the parts handed over and not yet
// started; a pass counts its handed-over parts not yet ended, and its Run
// returns only once that count is 0, so no part outlives its pass.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "labeler/pass_splitter.h"

class HelperPool final : public PassSplitter {
  public:
    // min_part: the fewest vectors worth a part of their own.
    explicit HelperPool(int32_t min_part = 4096) : min_part_(min_part) {}
    ~HelperPool() { Join(); }
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    int Idle() const override { return idle_.load(std::memory_order_relaxed); }
    int32_t MinPart() const override { return min_part_; }
    void Run(int parts, const std::function<void(int)>& part) override;

    // Runs the parts handed over until Close; for a thread with nothing else
    // to do.
    void Help();
    // Lets every helper return once no part is waiting.
    void Close();
    // Starts up to count threads of the pool's own, each helping in extended
    // precision until Close, until one cannot start; the threads started.
    int Start(int count);
    // Closes the pool and waits for its own threads.
    void Join();

  private:
    struct Pass;  // one Run: its parts still to start and still running
    struct Task {
        Pass* pass;
        int index;
    };
    bool TakeBack(Pass& pass, Task& task);
    void Finish(Pass& pass);

    const int32_t min_part_;
    std::mutex mutex_;
    std::condition_variable work_;  // a task waits, or the pool closed
    std::condition_variable done_;  // a part ended
    std::deque<Task> tasks_;
    bool closed_ = false;
    std::atomic<int> idle_{0};
    std::vector<std::thread> threads_;  // the pool's own, on the thread that starts and joins them
};
