/*
 * Writes prototype buffers to means files and checks the bytes, the log report and the quit when
 * the file cannot be created. Fill creates and patterns each buffer, using an injected allocation
 * failure to force the partitioned kind, so the fixture clears pending faults after every test.
 * The tests use relative file names and rely on the fixture's temporary directory.
 */
#include "buffers/promgr.h"

#include <gtest/gtest.h>

#include "buffers_testing.h"
#include "means_files.h"
#include "system/alloc_faults.h"

namespace {

class ProMgrTest : public ::testing::Test {
  protected:
    void TearDown() override { BitMgr_ClearAllocationFaults(); }
    TempDir dir_{true};
};

// A buffer of capacity rows of 50 bands, of the kind asked for, filled with a
// pattern that differs in every value of every row.
void Fill(ProMgr& protos, int16_t kind, int32_t capacity) {
    // The trial allocation of BitMgr_Check follows the row-pointer array;
    // failing it selects partitioned storage.
    if (kind == storage::kPartitioned) BitMgr_FailAllocations(1, 1);
    protos.CreateBuffer(50, capacity);
    ASSERT_EQ(protos.kind(), kind);
    // Row 1 starts at -300 * 1 + 0 - 5 = -305, which is 0xFECF, so its two bytes differ and a
    // swapped byte order would show.
    for (int32_t i = 0; i < capacity; ++i)
        for (int b = 0; b < 50; ++b) protos.row(i)[b] = static_cast<int16_t>(-300 * i + b * 17 - 5);
}

TEST_F(ProMgrTest, BothKindsWriteTheSameMeansFile) {
    // Indexed by storage kind, whose two values are 0 and 1.
    std::string files[2];
    for (int16_t kind : {storage::kContiguous, storage::kPartitioned}) {
        SCOPED_TRACE(kind);
        ProMgr protos;
        Fill(protos, kind, 5);
        const std::string path = "means." + std::to_string(kind);
        WriteFileText(path, std::string(1000, 'x'));  // replaced, not overwritten in place
        const std::string trace = FioTrace([&] { protos.WriteProtos(path.c_str(), 3); });
        // One write of the block, or one per prototype.
        EXPECT_EQ(FioCalls(trace, "Write"), kind == storage::kContiguous ? 1 : 3);
        EXPECT_EQ(protos.written(), 3);
        EXPECT_STREQ(protos.name(), path.c_str());
        files[kind] = ReadFileText(path);
        // 3 prototypes x 50 bands x 2 bytes: neither the other two rows of the buffer nor the old
        // 1000 bytes may show.
        ASSERT_EQ(files[kind].size(), 300u);
        auto means = ReadMeansFile(path, 50);
        ASSERT_EQ(means.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(means[i], std::vector<int16_t>(protos.row(i), protos.row(i) + 50)) << i;
        // Prototype 1 is bytes 100 to 199, little-endian.
        EXPECT_EQ(static_cast<uint8_t>(files[kind][100]), static_cast<uint8_t>(protos.row(1)[0]));
        EXPECT_EQ(static_cast<uint8_t>(files[kind][101]),
                  static_cast<uint8_t>(static_cast<uint16_t>(protos.row(1)[0]) >> 8));
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(ProMgrTest, CountZeroCreatesAnEmptyFile) {
    for (int16_t kind : {storage::kContiguous, storage::kPartitioned}) {
        ProMgr protos;
        Fill(protos, kind, 2);
        WriteFileText("empty", "old");
        protos.WriteProtos("empty", 0);
        // The old text must go even though no prototype is written.
        EXPECT_TRUE(FileExists("empty"));
        EXPECT_EQ(ReadFileText("empty"), "") << kind;
    }
}

TEST_F(ProMgrTest, WriteReport) {
    TrainingLogCapture log(ProMgrTrace.Log, 2);
    ProMgr protos;
    Fill(protos, storage::kContiguous, 4);
    // Writing 2 of the 4 rows keeps the two counts of the report apart: dimensions give the rows
    // written, the buffer line the capacity, 4 x 50 x 2 = 400 bytes.
    protos.WriteProtos("means.001", 2);
    const std::string text = log.text();
    EXPECT_EQ(text.find("Writing Prototypes"), 0u);
    EXPECT_NE(text.find("\n    File                     means.001\n"
                        "    Dimensions               2 protos x 50 bands\n"
                        "    Buffer                   4 protos / 400 bytes / contiguous\n\n"),
              std::string::npos)
        << text;
}

TEST_F(ProMgrTest, CreatesTheFileThroughTheHandleMethod) {
    ProMgr protos;
    Fill(protos, storage::kContiguous, 1);
    QuitCalled quit = ExpectQuit([&] { protos.WriteProtos("missing/means.001", 1); });
    EXPECT_EQ(quit.code, 12);
    EXPECT_EQ(quit.message, "Open failed for missing/means.001 - path not found");
}

}  // namespace
