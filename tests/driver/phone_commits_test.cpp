// The ordered commit on its own: phones are taken in order and no further
// ahead of the oldest uncommitted one than the window, and a quit or a stop
// leaves the phones after it untaken. A taker that must wait runs on a
// thread of its own; that it has not returned is looked at after a pause.
#include "driver/phone_commits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr auto kPause = std::chrono::milliseconds(30);

// Take on a thread of its own; taken is -2 until it returns.
struct Taker {
    explicit Taker(PhoneCommits& commits) : thread([this, &commits] { taken = commits.Take(); }) {}
    ~Taker() {
        if (thread.joinable()) thread.join();
    }
    std::atomic<int32_t> taken{-2};
    std::thread thread;
};

TEST(PhoneCommits, TheWindowMovesOnlyWithTheCommits) {
    PhoneCommits commits(4, 2);
    EXPECT_EQ(commits.Take(), 0);
    EXPECT_EQ(commits.Take(), 1);
    Taker third(commits);
    std::this_thread::sleep_for(kPause);
    EXPECT_EQ(third.taken, -2);
    // Phone 1 ending first, then phone 0, moves nothing: only a commit does.
    EXPECT_FALSE(commits.End(1));
    EXPECT_FALSE(commits.End(0));
    std::this_thread::sleep_for(kPause);
    EXPECT_EQ(third.taken, -2);
    commits.WaitDone(0);
    commits.Committed(0);
    third.thread.join();
    EXPECT_EQ(third.taken, 2);
    commits.WaitDone(1);
    commits.Committed(1);
    EXPECT_EQ(commits.Take(), 3);
    EXPECT_FALSE(commits.End(2));
    EXPECT_TRUE(commits.End(3));  // the last to end
    EXPECT_EQ(commits.Take(), -1);
}

TEST(PhoneCommits, AQuitOrAStopLeavesThePhonesAfterItUntaken) {
    {
        PhoneCommits commits(5, 5);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(commits.Take(), i);
        commits.slot(2).quit.emplace(static_cast<int16_t>(10), "phone 3 quits");
        commits.End(2);
        EXPECT_FALSE(commits.Abandoned(2));
        EXPECT_TRUE(commits.Abandoned(3));
        EXPECT_EQ(commits.Take(), -1);
        // A later quit of an earlier phone lowers the limit; a later one does not raise it.
        commits.slot(0).quit.emplace(static_cast<int16_t>(7), "phone 1 quits");
        commits.End(0);
        EXPECT_TRUE(commits.Abandoned(1));
        commits.AbandonFrom(4);
        EXPECT_TRUE(commits.Abandoned(1));
    }
    {
        // A stop releases a taker that waits for the window.
        PhoneCommits commits(3, 1);
        EXPECT_EQ(commits.Take(), 0);
        Taker second(commits);
        std::this_thread::sleep_for(kPause);
        EXPECT_EQ(second.taken, -2);
        commits.AbandonFrom(0);
        second.thread.join();
        EXPECT_EQ(second.taken, -1);
        EXPECT_TRUE(commits.Abandoned(0));
    }
}

}  // namespace
