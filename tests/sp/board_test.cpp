/*
 * Drives the board through its sp_ calls and compares the return codes with the adapter memories
 * that TheBoard() exposes. AdapterFiles supplies a profile, which sp_initapi reads, and a program
 * file; an SP must then be attached and loaded before a command can complete. The board is one
 * object shared by all tests, so each begins by reading its own profile, which drops earlier
 * attachments. The last tests cover faults set in the profile and the recorder that lists the
 * calls.
 */
#include "sp/board.h"

#include <gtest/gtest.h>

#include "sp/layout.h"
#include "sp/recorder.h"
#include "sp/spapi.h"
#include "sp_testing.h"

namespace {

using namespace board;

// Reads the profile afresh and passes on the return code; the line and SP number that sp_initapi
// also reports are not looked at.
int16_t Init() {
    int32_t line = 0, sp = 0;
    return sp_initapi(1, &line, &sp);
}

// Runs one command through the whole protocol; the wait's result.
int16_t Command(int16_t sp, int16_t command) {
    EXPECT_EQ(sp_enable_int(sp, 0), 0);
    // The order matters: starting the program clears the command word, so a command posted before
    // this call would be lost. The result is kept while the program is stopped again, which leaves
    // the SP ready for another command.
    sp_control(sp, 2);
    sp_wdata(sp, layout::kCommand, command);
    const int16_t rc = sp_wait_int(sp, 3);
    sp_control(sp, 3);
    return rc;
}

TEST(BoardTest, AttachOnlyListedConfiguredSps) {
    // SP 2 is listed but not configured, SP 3 is not listed at all, and SP 4 refuses to be
    // attached.
    AdapterFiles files(SpLine(1) + "sp 2 0 1 999 16384\n" + SpLine(4, "attach-fails") +
                       "sp 5 1 1 1023 5000\n");
    // Without the variable there is no profile to read. sp_initapi then gives 15, and every attach
    // is answered with kNotReady until a later call succeeds.
    unsetenv(kProfileVariable);
    ASSERT_EQ(Init(), 15);
    EXPECT_EQ(sp_attach(1), kNotReady);

    setenv(kProfileVariable, files.dir().file("profile").c_str(), 1);
    ASSERT_EQ(Init(), 0);
    struct Case {
        int16_t sp;
        int16_t rc;
    } cases[] = {{0, kNoSuchSp},      {17, kNoSuchSp}, {2, kNoSuchSp}, {3, kNoSuchSp},
                 {4, kAttachRefused}, {1, kDone},      {1, kDone},     {5, kDone}};
    // 0 and 17 are no SP numbers. Attaching SP 1 a second time succeeds like the first, and a
    // memory exists exactly for the SPs whose attach gave kDone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sp);
        EXPECT_EQ(sp_attach(c.sp), c.rc);
        EXPECT_EQ(TheBoard().memory(c.sp) != nullptr, c.rc == kDone);
    }
    // The last field of a profile line is the size of the data memory in words. The one before it
    // is the highest mspm address, so 1023 for SP 5 gives 1024 words.
    EXPECT_EQ(TheBoard().memory(1)->data.size(), 16384u);
    EXPECT_EQ(TheBoard().memory(1)->mspm.size(), 1000000u);
    EXPECT_EQ(TheBoard().memory(5)->data.size(), 5000u);
    EXPECT_EQ(TheBoard().memory(5)->mspm.size(), 1024u);

    // Reading the profile again drops the attachments.
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(TheBoard().memory(1), nullptr);
}

TEST(BoardTest, LoadAcceptsOnlyTheProgramFile) {
    // SP 3 and SP 4 differ by one word of data memory: the program does not fit in 4613 words and
    // just fits in 4614.
    AdapterFiles files(SpLine(1) + SpLine(2, "load-fails=9") + "sp 3 1 1 999 4613\n" +
                       "sp 4 1 1 999 4614\n");
    ASSERT_EQ(Init(), 0);
    const std::string program = files.program();
    EXPECT_EQ(sp_load(1, program.c_str()), kNotAttached);
    for (int16_t k = 1; k <= 4; ++k) ASSERT_EQ(sp_attach(k), 0);

    // The signature may end in a carriage return and line feed or in nothing at all. Text after
    // its line, or an empty file, makes it a different program.
    const std::string crlf = files.dir().file("crlf.pmd");
    WriteFileText(crlf, std::string(kProgramSignature) + "\r\n");
    const std::string bare = files.dir().file("bare.pmd");
    WriteFileText(bare, kProgramSignature);
    const std::string other = files.dir().file("other.pmd");
    WriteFileText(other, std::string(kProgramSignature) + "\nmore\n");
    const std::string empty = files.dir().file("empty.pmd");
    WriteFileText(empty, "");
    // This file is never written, so loading it must give kNoProgramFile and not kNotTheProgram.
    const std::string missing = files.dir().file("missing.pmd");
    const std::string shipped = RAMULEX_SOURCE_DIR "/sp/tarvov.pmd";
    struct Case {
        int16_t sp;
        const std::string& path;
        int16_t rc;
    } cases[] = {
        {1, program, kDone},
        {1, crlf, kDone},
        {1, bare, kDone},
        {1, shipped, kDone},
        {1, other, kNotTheProgram},
        {1, empty, kNotTheProgram},
        {1, missing, kNoProgramFile},
        {2, program, 9},
        {3, program, kProgramTooLarge},
        {4, program, kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sp_load(c.sp, c.path.c_str()), c.rc);
    }
    // A null path is answered like a missing file.
    EXPECT_EQ(sp_load(1, nullptr), kNoProgramFile);
}

TEST(BoardTest, WordTransfersStayWithinTheMemories) {
    // Small memories with ends that are easy to hit: data words 0 to 4699 and mspm words 0 to 99.
    AdapterFiles files("sp 1 1 1 99 4700\n");
    ASSERT_EQ(Init(), 0);
    int16_t word = 0;
    EXPECT_EQ(sp_wdata(1, 600, 5), kNotAttached);
    EXPECT_EQ(sp_rdata(1, 600, &word), kNotAttached);
    ASSERT_EQ(sp_attach(1), 0);
    AdapterMemory& m = *TheBoard().memory(1);

    EXPECT_EQ(sp_wdata(1, 600, -2), 0);
    EXPECT_EQ(m.data[600], 0xFFFE);
    EXPECT_EQ(sp_rdata(1, 600, &word), 0);
    EXPECT_EQ(word, -2);

    // 32-bit values: the word at the address is the low half.
    const int16_t words[] = {0x5678, 0x1234, -1, -1, 0, -32768};
    // The six words make three values: 0x5678 and 0x1234 give 0x12345678, two words of -1 give -1,
    // and 0 with -32768 as the high half gives INT32_MIN.
    EXPECT_EQ(sp_wdatab(1, 4000, words, 6), 0);
    int32_t value = 0;
    EXPECT_EQ(sp_rldata(1, 4000, &value), 0);
    EXPECT_EQ(value, 0x12345678);
    int32_t values[3] = {};
    EXPECT_EQ(sp_rldatab(1, 4000, values, 3), 0);
    EXPECT_EQ(values[0], 0x12345678);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], INT32_MIN);

    // The last words are reachable; a transfer that runs past the end is
    // refused and changes nothing.
    EXPECT_EQ(sp_wdatab(1, 4698, words, 2), 0);
    // The first word would still fit at 4699, but the second would not. Word 4699 keeping the
    // 0x1234 of the write before shows that the transfer is refused as a whole, not cut short.
    EXPECT_EQ(sp_wdatab(1, 4699, words + 2, 2), kBadAddress);
    EXPECT_EQ(m.data[4699], 0x1234);
    EXPECT_EQ(sp_wdata(1, 4700, 1), kBadAddress);
    EXPECT_EQ(sp_rldata(1, 4699, &value), kBadAddress);
    // Three 32-bit values take six words, 4696 to 4701, two more than there are.
    EXPECT_EQ(sp_rldatab(1, 4696, values, 3), kBadAddress);
    EXPECT_EQ(sp_wdatab(1, 0, words, -1), kBadAddress);

    EXPECT_EQ(sp_wmspmb(1, 96, words, 4), 0);
    EXPECT_EQ(m.mspm[99], 0xFFFF);
    EXPECT_EQ(sp_wmspmb(1, 97, words, 4), kBadAddress);
    EXPECT_EQ(m.mspm[97], 0x1234);
    // In 32 bits this address plus the count of 2 wraps to 1, which lies inside the memory, so the
    // bounds check must not rest on such a sum.
    EXPECT_EQ(sp_wmspmb(1, 0xFFFFFFFFu, words, 2), kBadAddress);
}

TEST(BoardTest, CommandsCompleteOnlyThroughTheProtocol) {
    AdapterFiles files(SpLine(1));
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(sp_attach(1), 0);
    EXPECT_EQ(sp_control(1, 2), kNoProgram);
    ASSERT_EQ(sp_load(1, files.program().c_str()), 0);
    AdapterMemory& m = *TheBoard().memory(1);
    // Marks that command 2 would reset to 0. As long as the label is 4, no command has been
    // carried out.
    m.labels[0] = 4;
    m.data[layout::kMoves] = 9;

    // Not armed, not started, or no command posted: no completion.
    sp_control(1, 2);
    // Started and posted, but never armed.
    sp_wdata(1, layout::kCommand, 2);
    EXPECT_EQ(sp_wait_int(1, 3), kTimedOut);
    sp_control(1, 3);
    sp_enable_int(1, 0);
    // Armed and posted, but the program is not running.
    sp_wdata(1, layout::kCommand, 2);
    EXPECT_EQ(sp_wait_int(1, 3), kTimedOut);
    sp_enable_int(1, 0);
    // The start clears the command word left by the attempt before, so this time the SP is armed
    // and running with nothing posted.
    sp_control(1, 2);
    EXPECT_EQ(sp_wait_int(1, 3), kTimedOut);
    sp_control(1, 3);
    EXPECT_EQ(m.labels[0], 4);

    // Started, the program shows word 512 idle; a completed command clears
    // it again.
    m.data[layout::kCommand] = 7;
    EXPECT_EQ(sp_control(1, 2), 0);
    EXPECT_EQ(m.data[layout::kCommand], 0);
    sp_control(1, 3);
    // Command 2 clears the labels and the count of moves, which removes both marks set above.
    EXPECT_EQ(Command(1, 2), 0);
    EXPECT_EQ(m.labels[0], 0);
    EXPECT_EQ(m.data[layout::kMoves], 0);
    EXPECT_EQ(m.data[layout::kCommand], 0);

    // An unknown command, operation or interrupt.
    EXPECT_EQ(Command(1, 7), kTimedOut);
    EXPECT_EQ(sp_control(1, 4), kBadOperation);
    EXPECT_EQ(sp_enable_int(1, 1), kBadOperation);
}

TEST(BoardTest, ProfileFaultsRefuseArmingAndCompletion) {
    // After enable-fails= comes the code to return. The number after @ counts armings for
    // enable-fails but names a command for wait-times-out; without @ the fault applies every time.
    AdapterFiles files(SpLine(1, "enable-fails=4@2 wait-times-out@3") +
                       SpLine(2, "enable-fails=6 wait-times-out"));
    ASSERT_EQ(Init(), 0);
    for (int16_t k : {1, 2}) {
        ASSERT_EQ(sp_attach(k), 0);
        ASSERT_EQ(sp_load(k, files.program().c_str()), 0);
    }
    // SP 1: only the second arming fails; only command 3 times out, and the
    // command is not carried out.
    EXPECT_EQ(sp_enable_int(1, 0), 0);
    EXPECT_EQ(sp_enable_int(1, 0), 4);
    EXPECT_EQ(sp_enable_int(1, 0), 0);
    EXPECT_EQ(Command(1, 2), 0);
    AdapterMemory& m = *TheBoard().memory(1);
    m.data[layout::kMoves] = 9;
    EXPECT_EQ(Command(1, 3), kTimedOut);
    EXPECT_EQ(m.data[layout::kMoves], 9);
    // The time-out of command 3 does not stick: the next command 2 completes as usual.
    EXPECT_EQ(Command(1, 2), 0);

    // SP 2: every arming fails, every wait times out.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(sp_enable_int(2, 0), 6);
    // The steps are written out because Command expects arming to succeed, which it never does on
    // SP 2.
    sp_control(2, 2);
    sp_wdata(2, layout::kCommand, 2);
    EXPECT_EQ(sp_wait_int(2, 3), kTimedOut);
}

TEST(BoardTest, RecordingListsEveryCallInOrder) {
    AdapterFiles files(SpLine(1));
    // Recording starts before the profile is read, so that sp_initapi is the first call listed.
    TheRecorder().Start();
    ASSERT_EQ(Init(), 0);
    sp_attach(1);
    sp_load(1, files.program().c_str());
    // Written from address 604, these put 7 in words 604 to 606, -1 in 607 and 0 in 608 and 609.
    // The recorder shortens a run of equal words to value*count: 7*3 -1 0*2.
    const int16_t words[] = {7, 7, 7, -1, 0, 0};
    sp_wdatab(1, 604, words, 6);
    sp_wmspmb(1, 50, words, 3);
    sp_wdata(1, 517, 1);
    int16_t word = 0;
    sp_rdata(1, 605, &word);
    // Past the 16384 words of data memory: the record shows the error code and no value read.
    sp_rdata(1, 20000, &word);
    int32_t values[2] = {};
    // Word 606 is the low half and 607 the high one: 7 and -1 make 0xFFFF0007, which is -65529.
    // Words 604 and 605 make 7 * 65536 + 7 = 458759 in the next call.
    sp_rldata(1, 606, &values[0]);
    sp_rldatab(1, 604, values, 2);
    sp_enable_int(1, 0);
    sp_control(1, 2);
    // Nothing was posted after the start, so the wait times out and is recorded with its code, 11.
    sp_wait_int(1, 50);
    const std::string recorded = TheRecorder().Stop();
    // This call comes after Stop, so it must leave no trace in what a second Stop returns.
    sp_attach(1);
    EXPECT_EQ(TheRecorder().Stop(), "");
    EXPECT_EQ(recorded,
              "sp_initapi(1) = 0, line 0, sp 0\n"
              "sp_attach(1) = 0\n"
              "sp_load(1, \"" +
                  files.program() +
                  "\") = 0\n"
                  "sp_wdatab(1, 604, 6: 7*3 -1 0*2) = 0\n"
                  "sp_wmspmb(1, 50, 3: 7*3) = 0\n"
                  "sp_wdata(1, 517, 1) = 0\n"
                  "sp_rdata(1, 605) = 0, read 7\n"
                  "sp_rdata(1, 20000) = 5\n"
                  "sp_rldata(1, 606) = 0, read -65529\n"
                  "sp_rldatab(1, 604, 2) = 0, read 458759 -65529\n"
                  "sp_enable_int(1, 0) = 0\n"
                  "sp_control(1, 2) = 0\n"
                  "sp_wait_int(1, 50) = 11\n");
}

}  // namespace
