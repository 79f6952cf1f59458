// Many whole runs of the program at once: a run spends most of its time
// starting a process and waiting for the disk, so the sweeps of the fault
// and damage tests run several side by side.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Calls work(i) for every i below count, on up to 8 threads. Each thread
// first makes its work with make_work(), so that it can keep state of its
// own (a run folder) from one call to the next. Results belong in slot i of
// the caller's table; expectations are best checked after the return.
template <class MakeWork>
void InParallel(size_t count, MakeWork make_work) {
    std::atomic<size_t> next{0};
    auto body = [&] {
        auto work = make_work();
        for (size_t i; (i = next++) < count;) work(i);
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(body);
    for (std::thread& t : pool) t.join();
}
