#include "buffers/seqmgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quit_trap.h"
#include "sequence_files.h"
#include "system/logfile.h"
#include "tempdir.h"

namespace {

class SeqMgrTest : public ::testing::Test {
  protected:
    void TearDown() override { SeqMgrTrace.Log = 0; }
    TempDir dir_{true};
};

TEST_F(SeqMgrTest, FreshBufferIsZeroAndReadsLittleEndian) {
    SeqMgr seq;
    seq.CreateBuffer(2, 6, 1);
    EXPECT_EQ(seq.kind(), storage::kContiguous);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(seq.Element16(k), 0);
    WriteFileText("a.001", std::string("\x01\x02\xff\x7f\x00\x80", 6));
    seq.ReadSequence("a.001", 3);
    EXPECT_EQ(seq.Element16(0), 0x0201);
    EXPECT_EQ(seq.Element16(1), 32767);
    EXPECT_EQ(seq.Element16(2), -32768);
    EXPECT_EQ(seq.count_read(), 3);
    EXPECT_STREQ(seq.name(), "a.001");
    // A shorter second file overwrites only its own elements.
    WriteSequenceFile("a.002", {9});
    seq.ReadSequence("a.002", 1);
    EXPECT_EQ(seq.Element16(0), 9);
    EXPECT_EQ(seq.Element16(1), 32767);
    seq.ReadSequence("a.002", 0);
    EXPECT_EQ(seq.count_read(), 0);
    EXPECT_EQ(seq.Element16(0), 9);
}

TEST_F(SeqMgrTest, CreateBufferGrowsOnly) {
    std::filesystem::create_directory("logfiles");
    ASSERT_EQ(TrainingLogger().open("logfiles/s.log", "a"), 0);
    SeqMgrTrace.Log = 2;
    SeqMgr seq;
    seq.CreateBuffer(2, 10, 1);
    const uint8_t* first = seq.data();
    seq.CreateBuffer(2, 4, 1);  // not larger: nothing changes, no report
    EXPECT_EQ(seq.data(), first);
    EXPECT_EQ(seq.capacity(), 10);
    seq.CreateBuffer(2, 20, 1);
    EXPECT_EQ(seq.capacity(), 20);
    WriteSequenceFile("f", std::vector<int32_t>(12, 1));
    seq.ReadSequence("f", 12);
    TrainingLogger().close();
    std::string log = ReadFileText("logfiles/s.log");
    EXPECT_EQ(log.find("Creating State Sequence Buffer"), 0u);
    EXPECT_NE(log.find("    Buffer                   10 states / 20 bytes\n\n"), std::string::npos);
    EXPECT_NE(log.find("    Buffer                   20 states / 40 bytes\n\n"), std::string::npos);
    EXPECT_EQ(log.find("4 states"), std::string::npos);
    EXPECT_NE(log.find("\n    File                     f   12 stateseqs\n"), std::string::npos);
}

TEST_F(SeqMgrTest, Refusals) {
    WriteSequenceFile("f", {1, 2, 3});
    {
        SeqMgr seq;
        auto quit = CatchQuit([&] { seq.ReadSequence("f", 3); });
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->code, 7);
        EXPECT_EQ(quit->message, "ERROR: Bad case in seqmgr");
    }
    {
        SeqMgr seq;
        seq.CreateBuffer(2, 2, 1);
        auto quit = CatchQuit([&] { seq.ReadSequence("f", 3); });
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->code, 7);
        EXPECT_EQ(quit->message,
                  "ERROR: 3 elements requested from f, but the sequence buffer holds 2");
    }
    {
        SeqMgr seq;
        auto quit = CatchQuit([&] { seq.CreateBuffer(2, 2048001, 1); });
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->code, 1);
        EXPECT_EQ(quit->message, "ERROR: Unable to allocate space for Sequence Buffer");
    }
}

}  // namespace
