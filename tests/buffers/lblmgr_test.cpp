/*
 * Pins the largest label buffer that can be created, the quit just above it, and that clearing
 * zeroes the labels and is accepted on an empty buffer.
 */
#include "buffers/lblmgr.h"

#include <gtest/gtest.h>

#include "quit_trap.h"
#include "tempdir.h"

namespace {

TEST(LblMgrTest, CapacityAtTheLimit) {
    TempDir dir(true);  // the quit appends to error.log in the working directory
    LblMgr labels;
    labels.CreateBuffer(2048000, 1);
    EXPECT_EQ(labels.kind(), storage::kContiguous);
    EXPECT_EQ(labels.labels()[2047999], 0);
    labels.labels()[5] = 3;
    labels.ClearLabels();
    EXPECT_EQ(labels.labels()[5], 0);

    // One label above the accepted 2048000 makes CreateBuffer quit instead of falling back to
    // partitioned rows.
    LblMgr too_many;
    auto quit = CatchQuit([&] { too_many.CreateBuffer(2048001, 1); });
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->code, 1);
    EXPECT_EQ(quit->message, "ERROR: Unable to allocate space for Label Buffer");
}

TEST(LblMgrTest, EmptyBuffer) {
    LblMgr labels;
    labels.CreateBuffer(0, 1);
    EXPECT_EQ(labels.count(), 0);
    EXPECT_EQ(labels.kind(), storage::kContiguous);
    labels.ClearLabels();
}

}  // namespace
