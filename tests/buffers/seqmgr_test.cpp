/*
 * Checks a buffer of 16-bit elements that CreateBuffer sizes and ReadSequence then refills from
 * binary files. The tests write small files under bare names, read them back, and look at the
 * elements, the log text or the quit that a refused call raises. CreateBuffer has to come before a
 * read; a read without it quits with code 7.
 */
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
    // The trace level outlives the fixture, so without this reset a test that raises it would
    // leave later tests logging.
    void TearDown() override { SeqMgrTrace.Log = 0; }
    TempDir dir_{true};
};

TEST_F(SeqMgrTest, FreshBufferIsZeroAndReadsLittleEndian) {
    SeqMgr seq;
    seq.CreateBuffer(2, 6, 1);
    EXPECT_EQ(seq.kind(), storage::kContiguous);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(seq.Element16(k), 0);
    // The length 6 is needed because the bytes contain a zero: without it the string would end
    // after four bytes and the third element would be missing.
    WriteFileText("a.001", std::string("\x01\x02\xff\x7f\x00\x80", 6));
    seq.ReadSequence("a.001", 3);
    EXPECT_EQ(seq.Element16(0), 0x0201);
    EXPECT_EQ(seq.Element16(1), 32767);
    EXPECT_EQ(seq.Element16(2), -32768);
    EXPECT_EQ(seq.count_read(), 3);
    // Distids are unsigned: 32768 and above stay positive.
    WriteFileText("a.003", std::string("\x00\x80\xff\xff\xff\x7f", 6));
    seq.ReadSequence("a.003", 3);
    EXPECT_EQ(seq.ElementU16(0), 32768);
    EXPECT_EQ(seq.ElementU16(1), 65535);
    EXPECT_EQ(seq.ElementU16(2), 32767);
    EXPECT_EQ(seq.Element16(1), -1);
    // Puts 32767 back into element 1, which a.003 had set to -1, so that the shorter read below
    // can show that it survives.
    seq.ReadSequence("a.001", 3);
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
    // A report for the ignored request would read 4 states / 8 bytes; neither "10 states" nor "20
    // states" contains that text.
    EXPECT_EQ(log.find("4 states"), std::string::npos);
    EXPECT_NE(log.find("\n    File                     f   12 stateseqs\n"), std::string::npos);
}

TEST_F(SeqMgrTest, Refusals) {
    WriteSequenceFile("f", {1, 2, 3});
    WriteFileText("odd", std::string(5, '\x01'));  // two whole elements and a byte
    struct Case {
        const char* what;
        int32_t capacity;  // 0: no buffer created
        const char* path;
        int32_t count;
        int code;
        const char* message;
    } cases[] = {
        {"no buffer", 0, "f", 3, 7, "ERROR: Bad case in seqmgr"},
        {"more than the buffer", 2, "f", 3, 7,
         "ERROR: 3 elements requested from f, but the sequence buffer holds 2"},
        {"more than the file", 8, "f", 4, 7,
         "ERROR: 4 elements requested from f, but the file holds 3"},
        {"a partial last element", 8, "odd", 3, 7,
         "ERROR: 3 elements requested from odd, but the file holds 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with its own object, because a larger buffer left from an earlier case
        // would not shrink to the capacity wanted here.
        SeqMgr seq;
        if (c.capacity > 0) seq.CreateBuffer(2, c.capacity, 1);
        auto quit = CatchQuit([&] { seq.ReadSequence(c.path, c.count); });
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->code, c.code);
        EXPECT_EQ(quit->message, c.message);
    }
    SeqMgr seq;
    // 2048001 elements of 2 bytes come to 4096002 bytes. Here CreateBuffer itself quits, with code
    // 1 instead of the 7 of the refused reads.
    auto quit = CatchQuit([&] { seq.CreateBuffer(2, 2048001, 1); });
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->code, 1);
    EXPECT_EQ(quit->message, "ERROR: Unable to allocate space for Sequence Buffer");
}

}  // namespace
