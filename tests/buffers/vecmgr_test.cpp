/*
 * Checks the vector buffer on both sides of the size at which its storage changes from contiguous
 * to partitioned. A row of 50 values of 2 bytes takes 100 bytes, so 40960 rows make 4096000 bytes
 * in one block, and one row more is partitioned.
 */
#include "buffers/vecmgr.h"

#include <gtest/gtest.h>

#include "buffers_testing.h"

namespace {

TEST(VecMgrTest, StorageKindAtTheLimitAndRowsKeptApart) {
    TempDir dir(true);
    struct Case {
        int32_t capacity;
        int16_t kind;
        const char* report;
    } cases[] = {
        {40960, storage::kContiguous,
         "    Buffer                   40960 vectors / 4096000 bytes / contiguous\n\n"},
        {40961, storage::kPartitioned,
         "    Buffer                   40961 vectors / 4096100 bytes / partitioned\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The capture has to be in place before CreateBuffer, whose report is read from it at the
        // end.
        TrainingLogCapture log(VecMgrTrace.Log, 2);
        VecMgr vectors;
        vectors.CreateBuffer(50, c.capacity, 1);
        EXPECT_EQ(vectors.kind(), c.kind);
        EXPECT_EQ(vectors.capacity(), c.capacity);
        EXPECT_EQ(vectors.dimension(), 50);
        if (c.kind == storage::kContiguous) {
            EXPECT_EQ(vectors.row(c.capacity - 1), vectors.row(0) + 50 * (c.capacity - 1));
        }
        // Every row holds its own 50 values: a pattern written through all
        // rows reads back unchanged.
        for (int32_t i = 0; i < c.capacity; ++i)
            for (int j = 0; j < 50; ++j) vectors.row(i)[j] = static_cast<int16_t>(i * 7 + j);
        // Mismatches are summed for a single check over some two million values. Patterns beyond
        // 16 bits wrap through the same cast in writing and comparing.
        int32_t wrong = 0;
        for (int32_t i = 0; i < c.capacity; ++i)
            for (int j = 0; j < 50; ++j)
                wrong += vectors.row(i)[j] != static_cast<int16_t>(i * 7 + j);
        EXPECT_EQ(wrong, 0);
        const std::string text = log.text();
        EXPECT_EQ(text.find("Creating Vector Buffer"), 0u);
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
    }
}

}  // namespace
