#include "driver/helper_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "system/thread_faults.h"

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

// The pool's own threads: as many as start, up to the first start the
// system refuses; they take parts until Join, which closes the pool.
TEST(HelperPool, ThreadsOfItsOwnHelpUntilJoin) {
    struct Case {
        int asked;
        int starts_before_a_refusal;  // -1: none refused
        int started;
    };
    for (const Case& c : {Case{3, -1, 3}, Case{3, 1, 1}, Case{3, 0, 0}}) {
        SCOPED_TRACE(c.starts_before_a_refusal);
        HelperPool pool(1);
        if (c.starts_before_a_refusal >= 0) FailThreadStarts(c.starts_before_a_refusal, 1);
        EXPECT_EQ(pool.Start(c.asked), c.started);
        ClearThreadStartFaults();
        while (pool.Idle() < c.started) std::this_thread::yield();
        Record record;
        pool.Run(8, [&](int p) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            record.Ran(p);
        });
        std::sort(record.runs.begin(), record.runs.end());
        EXPECT_EQ(record.runs, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(record.threads.size() > 1, c.started > 0);
        pool.Join();  // returns: the threads left
        EXPECT_EQ(pool.Idle(), 0);
    }
}

}  // namespace
