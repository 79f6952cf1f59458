/*
 * Checks the memory manager: its request limit, its failure paths, its byte counters and its log
 * output. Each fixture test gets a fresh BitMgr whose counters stand at 16 before the first block,
 * so expected values are 16 plus the usable sizes of the blocks. Fatal paths run under CatchQuit,
 * which turns the quit into a value to compare, while the death test lets the process really end.
 * Injected faults and the trace level outlive a BitMgr, so TearDown resets them.
 */
#include "system/bitmgr.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "quit_trap.h"
#include "system/alloc_faults.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/trace.h"
#include "tempdir.h"

namespace {

class BitMgrTest : public ::testing::Test {
  protected:
    void TearDown() override {
        BitMgr_ClearAllocationFaults();
        BitMgrTrace.Log = 0;
    }
    // The log is declared before the manager that is constructed with it, so it also outlives it.
    Logfile log_;
    BitMgr bits_{log_};
};

TEST_F(BitMgrTest, LimitAndOverflowingRequests) {
    // 1000 x 4096 is 4096000 bytes, the largest request accepted; one byte more is the first
    // refused case below.
    void* block = bits_.Alloc(1000, 4096, "Exact");
    ASSERT_NE(block, nullptr);
    bits_.Free(block);
    struct Case {
        int32_t count, size;
    } refused[] = {{1, 4096001}, {1001, 4096}, {65536, 65536}, {-1, 8}, {3, INT32_MIN}};
    // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits, and negative factors must not pass
    // as small requests. All of them have to be refused by the limit, before an allocation is
    // tried.
    for (const Case& c : refused) {
        auto quit = CatchQuit([&] { bits_.Alloc(c.count, c.size, "Label Buffer"); });
        ASSERT_TRUE(quit) << c.count << " x " << c.size;
        EXPECT_EQ(quit->code, 1);
        EXPECT_EQ(quit->message, "BitMgr: Request > malloc limit - Label Buffer");
        // Check answers 0 for the same request where Alloc quits.
        EXPECT_EQ(bits_.Check(c.count, c.size), 0);
    }
    EXPECT_EQ(bits_.Check(1000, 4096), 1);
    // Refused requests and checks must leave no charge behind.
    EXPECT_EQ(bits_.current(), 16);
}

TEST_F(BitMgrTest, ExhaustedMemoryEndsTheRun) {
    // The first argument is how many allocations still succeed, the second how many then fail:
    // here "First" gets its block and the next request fails.
    BitMgr_FailAllocations(1, 1);
    void* first = bits_.Alloc(10, 10, "First");
    auto quit = CatchQuit([&] { bits_.Alloc(10, 10, "FLP Map"); });
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->code, 1);
    EXPECT_EQ(quit->message, "BitMgr: Malloc failed - FLP Map");
    bits_.Free(first);
    BitMgr_FailAllocations(0, 1);
    // Check uses up the injected fault, so the same question succeeds the second time.
    EXPECT_EQ(bits_.Check(10, 10), 0);
    EXPECT_EQ(bits_.Check(10, 10), 1);
}

// Phones on several threads allocate at the same time: no charge is lost.
TEST_F(BitMgrTest, CountersAddUpUnderThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    // Each thread adds to its own element, so the sums need no lock and only the counters of the
    // manager are shared.
    std::vector<int64_t> charged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, &charged] {
            for (int i = 0; i < kRounds; ++i) {
                // The sizes cycle through 16, 40 and so on up to 16 + 6 * 24 = 160 bytes.
                void* block = bits_.Alloc(1, 16 + (i % 7) * 24, "Vector Buffer");
                // The usable size has to be read while the block is still allocated.
                charged[t] += static_cast<int64_t>(malloc_usable_size(block));
                bits_.Free(block);
            }
        });
    // All threads must be done before the counters are compared.
    for (std::thread& t : threads) t.join();
    int64_t sum = 0;
    for (int64_t c : charged) sum += c;
    EXPECT_EQ(bits_.current(), 16);
    EXPECT_EQ(bits_.total(), 16 + sum);
    // The exact peak depends on how the threads overlap, so only bounds are checked. A thread
    // holds one block at a time, and 256 leaves room for rounding by the allocator.
    EXPECT_GT(bits_.peak(), 16);
    EXPECT_LE(bits_.peak(), 16 + kThreads * 256);  // one block of at most 160 bytes per thread
}

TEST_F(BitMgrTest, CountersChargeUsableSize) {
    void* a = bits_.Alloc(100, 1, "A");
    void* b = bits_.Alloc(25, 4, "B");
    // malloc may hand out more than was asked for, so the expected charges are measured rather
    // than taken as 100.
    const int32_t sa = static_cast<int32_t>(malloc_usable_size(a));
    const int32_t sb = static_cast<int32_t>(malloc_usable_size(b));
    EXPECT_GE(sa, 100);
    bits_.Free(a);
    // Freeing a lowers the current count only; peak and total keep both blocks.
    EXPECT_EQ(bits_.current(), 16 + sb);
    EXPECT_EQ(bits_.peak(), 16 + sa + sb);
    EXPECT_EQ(bits_.total(), 16 + sa + sb);
    bits_.Free(b);
    EXPECT_EQ(bits_.current(), 16);
}

TEST_F(BitMgrTest, TotalPassesTwoGigabytes) {
    // A long run allocates and frees far more than 2^31 bytes in all.
    int64_t charged = 0;
    void* kept = bits_.Alloc(1000, 4096, "Kept");
    charged += static_cast<int64_t>(malloc_usable_size(kept));
    int64_t largest = 0;
    // 600 blocks of 4096000 bytes make 2457600000, more than 2^31 = 2147483648, while little
    // memory is held at once.
    for (int i = 0; i < 600; ++i) {
        void* block = bits_.Alloc(1000, 4096, "Sequence Buffer");
        const auto size = static_cast<int64_t>(malloc_usable_size(block));
        charged += size;
        largest = std::max(largest, size);
        bits_.Free(block);
    }
    EXPECT_GT(charged, int64_t{1} << 31);
    EXPECT_EQ(bits_.total(), 16 + charged);
    EXPECT_EQ(bits_.current(), 16 + static_cast<int64_t>(malloc_usable_size(kept)));
    // Only one block of the loop lives beside the kept one, so the peak is the kept block plus the
    // largest of the others.
    EXPECT_EQ(bits_.peak(), 16 + static_cast<int64_t>(malloc_usable_size(kept)) + largest);

    // Entering the directory keeps report.log, a relative name, out of the caller's folder.
    TempDir dir(true);
    ASSERT_EQ(log_.open("report.log", "a"), 0);
    BitMgrTrace.Log = 2;
    bits_.Report();
    // The log is closed before the file is read back.
    log_.close();
    EXPECT_NE(ReadFileText("report.log").find("/ Total: " + std::to_string(16 + charged) + "\n"),
              std::string::npos);
    bits_.Free(kept);
}

TEST_F(BitMgrTest, FreeingNoneWarns) {
    TempDir dir(true);
    // The logger is given a path inside logfiles, so the folder is made first.
    std::filesystem::create_directory("logfiles");
    ASSERT_EQ(TrainingLogger().open("logfiles/w.log", "a"), 0);
    testing::internal::CaptureStdout();
    // The warning must go both to standard output and to the training log, and the run goes on.
    bits_.Free(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Status: *** BitMgr: Freeing null pointer ?\n");
    TrainingLogger().close();
    const std::string rule(72, '*');
    EXPECT_EQ(
        ReadFileText("logfiles/w.log"),
        rule + "\n    Warning                  BitMgr: Freeing null pointer ?\n" + rule + "\n\n");
    EXPECT_EQ(bits_.current(), 16);
}

TEST_F(BitMgrTest, ReportIsGatedByLogLevel) {
    TempDir dir(true);
    ASSERT_EQ(log_.open("report.log", "a"), 0);
    bits_.Report();
    // The trace level is global. TearDown puts it back to 0, the level the first Report here runs
    // at.
    BitMgrTrace.Log = 2;
    bits_.Report();
    log_.close();
    std::string text = ReadFileText("report.log");
    EXPECT_EQ(text.find("Dynamic Memory Usage"), 0u);
    EXPECT_NE(text.find("\n    Bytes                    Current: 16 / Peak: 16 / Total: 16\n\n"),
              std::string::npos);
}

TEST(BitMgrDeathTest, OverLimitExitsWithOne) {
    // Runs in a child process with no trap set, so the exit code is that of the real quit.
    EXPECT_EXIT(BitMgr_Alloc(1, 4096001, "Big"), testing::ExitedWithCode(1), "");
}

}  // namespace
