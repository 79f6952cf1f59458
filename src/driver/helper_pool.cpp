/*
 * Runs the numbered parts of a pass on the calling thread and on helper threads that are free. Run
 * queues the parts after part 0, runs part 0, takes back its own parts still queued, and waits for
 * those the helpers took. With no helpers the caller runs them all.
 */
#include "driver/helper_pool.h"

#include <algorithm>

#include "system/fpu.h"
#include "system/thread_start.h"

struct HelperPool::Pass {
    const std::function<void(int)>* part;
    int running = 0;  // handed-over parts not yet ended
};

void HelperPool::Run(int parts, const std::function<void(int)>& part) {
    // Queued tasks point to this stack object, so Run must not return before running is 0. With
    // parts 4, tasks 1 to 3 are queued and running starts at 3; parts must be at least 1.
    Pass pass{&part};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int p = 1; p < parts; ++p) tasks_.push_back({&pass, p});
        pass.running = parts - 1;
    }
    if (parts > 2) {
        work_.notify_all();
    } else if (parts == 2) {
        work_.notify_one();
    }
    part(0);
    for (Task task{}; TakeBack(pass, task);) {
        part(task.index);
        Finish(pass);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&pass] { return pass.running == 0; });
}

bool HelperPool::TakeBack(Pass& pass, Task& task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto mine = std::find_if(tasks_.begin(), tasks_.end(),
                                   [&pass](const Task& t) { return t.pass == &pass; });
    if (mine == tasks_.end()) return false;
    task = *mine;
    tasks_.erase(mine);
    return true;
}

void HelperPool::Finish(Pass& pass) {
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept in a local because, once the lock is released, Run may return and the pass be gone.
        last = --pass.running == 0;
    }
    if (last) done_.notify_all();
}

void HelperPool::Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        idle_.fetch_add(1, std::memory_order_relaxed);
        work_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
        idle_.fetch_sub(1, std::memory_order_relaxed);
        // Closing drops no work: tasks still queued are run before a helper leaves.
        if (tasks_.empty()) return;  // closed
        const Task task = tasks_.front();
        tasks_.pop_front();
        lock.unlock();
        (*task.pass->part)(task.index);
        Finish(*task.pass);
        lock.lock();
    }
}

void HelperPool::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    work_.notify_all();
}

int HelperPool::Start(int count) {
    for (int n = 0; n < count; ++n) {
        std::thread helper;
        if (!Start_Thread(helper, [this] {
                SetExtendedPrecision();
                Help();
            }))
            break;
        threads_.push_back(std::move(helper));
    }
    // Counts the threads held in total, fewer than asked when one fails to start.
    return static_cast<int>(threads_.size());
}

void HelperPool::Join() {
    Close();
    for (std::thread& helper : threads_)
        if (helper.joinable()) helper.join();
}
