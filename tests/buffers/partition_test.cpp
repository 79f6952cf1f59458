// A storage kind other than contiguous (1) or partitioned (0) ends the run
// with code 7 and the operation's own partition message.
#include <gtest/gtest.h>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/vecmgr.h"
#include "buffers_testing.h"
#include "system/alloc_faults.h"

namespace {

constexpr int16_t kInvalid = 2;

TEST(PartitionTest, WritesRefuseAnInvalidKind) {
    TempDir dir(true);
    {
        ProMgr protos;
        protos.CreateBuffer(50, 2);
        protos.set_kind(kInvalid);
        QuitCalled quit = ExpectQuit([&] { protos.WriteProtos("means", 2); });
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, "Pro_WriteBuffer: Error in memory partition");
        protos.set_kind(storage::kContiguous);
    }
    {
        CovMgr covars;
        covars.CreateBuffer(50, 2, 0);
        covars.set_kind(kInvalid);
        QuitCalled quit = ExpectQuit([&] { covars.WriteCovars("covars", 2); });
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, "WriteBuffer: Error in memory partition");
        covars.set_kind(storage::kContiguous);
    }
}

// A row that cannot be had ends the run; the manager then releases the rows
// it holds and nothing else.
TEST(PartitionTest, RowsOfAFailedCreationAreReleased) {
    TempDir dir(true);
    const int64_t before = TheBitMgr().current();
    {
        VecMgr vectors;
        // Over the request limit as one block: the row pointers, then a row at a time.
        BitMgr_FailAllocations(6, 1);
        QuitCalled quit = ExpectQuit([&] { vectors.CreateBuffer(50, 40961); });
        BitMgr_ClearAllocationFaults();
        EXPECT_EQ(quit.code, 1);
        EXPECT_EQ(quit.message, "BitMgr: Malloc failed - Partitioned Vector Array Element");
        EXPECT_GT(TheBitMgr().current(), before);
    }
    EXPECT_EQ(TheBitMgr().current(), before);
}

// Destroys a created manager whose kind has been overwritten.
template <class Manager, class Create>
void DestroyWithInvalidKind(Create create) {
    TheSysMgr().SetQuitAction(QuitToStderr);
    {
        Manager manager;
        create(manager);
        manager.set_kind(kInvalid);
    }
    std::_Exit(0);
}

TEST(PartitionDeathTest, DestructorsRefuseAnInvalidKind) {
    TempDir dir(true);  // "error.log" of the quits
    EXPECT_EXIT(DestroyWithInvalidKind<VecMgr>([](VecMgr& m) { m.CreateBuffer(50, 3, 1); }),
                testing::ExitedWithCode(7), "^Vec_FreeBuffer: Error in memory partition\n$");
    EXPECT_EXIT(DestroyWithInvalidKind<ProMgr>([](ProMgr& m) { m.CreateBuffer(50, 3); }),
                testing::ExitedWithCode(7), "^Pro_FreeBuffer: Error in memory partition\n$");
    EXPECT_EXIT(DestroyWithInvalidKind<CovMgr>([](CovMgr& m) { m.CreateBuffer(50, 3, 1); }),
                testing::ExitedWithCode(7), "^Cov_FreeBuffer: Error in memory partition\n$");
    EXPECT_EXIT(
        DestroyWithInvalidKind<RotatedMgr>([](RotatedMgr& m) { m.CreateBuffer(50, 12, 3, 4); }),
        testing::ExitedWithCode(7), "^FreeBuffer: Error in memory partition\n$");
}

}  // namespace
