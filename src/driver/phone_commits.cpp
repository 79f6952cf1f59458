/*
 * Orders the phones with one mutex and one condition variable: Take and WaitDone sleep on it, and
 * End, AbandonFrom and Committed change the state and wake them.
 */
#include "driver/phone_commits.h"

#include <algorithm>

PhoneCommits::PhoneCommits(int32_t phones, int32_t window)
    : slots_(static_cast<size_t>(phones)),
      window_(window),
      done_(static_cast<size_t>(phones), false),
      limit_(phones) {}

int32_t PhoneCommits::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With a window of 4 and nothing committed, phones 0 to 3 are taken and the next call waits
    // for Committed(0).
    changed_.wait(lock, [this] { return taken_ < committed_ + window_ || Abandoned(taken_); });
    // limit_ starts at the phone count, so running out of phones also ends here.
    if (Abandoned(taken_)) return -1;
    return taken_++;
}

bool PhoneCommits::End(int32_t index) {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[static_cast<size_t>(index)] = true;
        last = ++ended_ == phones();
        // A quit in phone 5 lowers the limit to 6; min keeps a lower one already set.
        if (slot(index).quit) limit_ = std::min(limit_.load(), index + 1);
    }
    changed_.notify_all();
    return last;
}

void PhoneCommits::AbandonFrom(int32_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_ = std::min(limit_.load(), index);
    }
    changed_.notify_all();
}

PhoneCommits::Slot& PhoneCommits::WaitDone(int32_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, index] { return done_[static_cast<size_t>(index)]; });
    return slot(index);
}

void PhoneCommits::Committed(int32_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        committed_ = index + 1;
    }
    changed_.notify_all();
}
