#include "driver/helper_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Which thread ran each part, once each.
struct Record {
    void Ran(int p) {
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(p);
        threads.insert(std::this_thread::get_id());
    }
    std::mutex mutex;
    std::vector<int> runs;
    std::set<std::thread::id> threads;
};

TEST(HelperPool, WithoutHelpersTheCallerRunsEveryPart) {
    HelperPool pool(16);
    EXPECT_EQ(pool.Idle(), 0);
    EXPECT_EQ(pool.MinPart(), 16);
    Record record;
    pool.Run(5, [&](int p) { record.Ran(p); });
    EXPECT_EQ(record.runs, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(record.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(HelperPool, HelpersTakePartsOfSeveralPassesAndLeaveOnClose) {
    HelperPool pool;
    std::vector<std::thread> helpers;
    for (int h = 0; h < 3; ++h) helpers.emplace_back([&pool] { pool.Help(); });
    while (pool.Idle() < 3) std::this_thread::yield();

    // Two passes at once from two threads; each part long enough for the
    // helpers to take some.
    Record first, second;
    auto slow = [](Record& r, int p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r.Ran(p);
    };
    std::thread other([&] { pool.Run(4, [&](int p) { slow(second, p); }); });
    pool.Run(6, [&](int p) { slow(first, p); });
    other.join();
    std::sort(first.runs.begin(), first.runs.end());
    std::sort(second.runs.begin(), second.runs.end());
    EXPECT_EQ(first.runs, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(second.runs, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GT(first.threads.size() + second.threads.size(), 2u);

    pool.Close();
    for (std::thread& h : helpers) h.join();  // returns: the helpers left
    // A closed pool still runs a pass, on the caller.
    Record after;
    pool.Run(3, [&](int p) { after.Ran(p); });
    EXPECT_EQ(after.runs.size(), 3u);
}

}  // namespace
