#include "driver/address_budget.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMB = int64_t{1} << 20;

// Each worker: an 8 MB stack, an arena and twice 4 MB of buffers, 80 MB.
TEST(AddressBudget, WorkersOnlyWhereTheLimitLeavesRoomForAllTheyMap) {
    const struct {
        int32_t threads;
        int64_t limit;
        int64_t mapped;
        int32_t expected;
    } cases[] = {
        {8, -1, 50 * kMB, 8},         // no limit
        {1, 100 * kMB, 50 * kMB, 1},  // one thread asked
        {8, 100 * kMB, -1, 1},        // the mapped space cannot be read
        {8, 100 * kMB, 20 * kMB, 1},  // room for one worker: the calling thread alone
        {8, 200 * kMB, 20 * kMB, 2},  // 160 MB of room
        {8, 279 * kMB, 20 * kMB, 2},  // just short of three
        {8, 280 * kMB, 20 * kMB, 3}, {8, 4096 * kMB, 20 * kMB, 8},  // never more than asked
        {8, 100 * kMB, 60 * kMB, 1},  // the limit below twice the mapped space
    };
    for (const auto& c : cases)
        EXPECT_EQ(Budget_Address_Space(c.threads, c.limit, c.mapped, 8 * kMB, 4 * kMB), c.expected)
            << c.threads << " threads, limit " << c.limit / kMB << " MB, mapped " << c.mapped / kMB
            << " MB";
}

}  // namespace
