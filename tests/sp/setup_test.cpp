// Choosing, attaching and loading an SP, and the preparation before each
// labelling pass.
#include <gtest/gtest.h>

#include "host_rig.h"
#include "log_capture.h"
#include "sp/layout.h"
#include "sp/recorder.h"
#include "sp/spapi.h"
#include "system/trace.h"

namespace {

// Reads the board's memory directly rather than through a library call, so a check made with it
// shows what the SP holds and not what the host believes it wrote.
uint16_t DataWord(int16_t sp, uint32_t address) {
    return board::TheBoard().memory(sp)->data[address];
}

// The seven set-ups cover each stage in turn: profile, choice of an SP, PMD, program file, load.
// In "no usable SP" the three records fail for different reasons: SP 1 lacks word 18, SP 2 is not
// configured and SP 3 refuses to attach. One usable record among them would let the search
// succeed.
TEST(AdapterSetupTest, EveryFailureOfTheSetUp) {
    const std::string good = SpLine(1);
    struct Case {
        const char* what;
        std::string profile;
        bool profile_set;
        const char* pmd;      // nullptr: the temporary directory; "unset": no PMD
        const char* program;  // content of the program file
        std::string message;  // "{path}" stands for the program path
    } cases[] = {
        {"no profile", good, false, nullptr, board::kProgramSignature, "Unable to find SP profile"},
        {"profile error", good + "\nsp 9 1 1\n", true, nullptr, board::kProgramSignature,
         "Error 4 in SP profile, line 3, sp #9"},
        {"no usable SP",
         "sp 1 1 0 999999 16384\nsp 2 0 1 999999 16384\n" + SpLine(3, "attach-fails"), true,
         nullptr, board::kProgramSignature, "Ostra-C w/ >=16K words of data memory required"},
        {"PMD unset", good, true, "unset", board::kProgramSignature,
         "ERROR: PMD is not set, so the adapter program tarvov.pmd cannot be found"},
        {"not the program", good, true, nullptr, "something else", "Error 7 loading {path}"},
        {"load refused", SpLine(1, "load-fails=9"), true, nullptr, board::kProgramSignature,
         "Error 9 loading {path}"},
        {"data memory too small", "sp 1 1 1 999999 4613\n", true, nullptr, board::kProgramSignature,
         "Error 8 loading {path}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rig comes before the environment changes because setting up its files names the
        // profile and PMD afresh; an unsetenv made earlier would be undone.
        HostRig rig(c.profile);
        if (!c.profile_set) unsetenv(board::kProfileVariable);
        // Any text other than nullptr removes PMD; the word "unset" itself is not used as a path.
        if (c.pmd != nullptr) unsetenv("PMD");
        WriteFileText(rig.files.program(), std::string(c.program) + "\n");
        const QuitCalled quit = ExpectQuit([&] { rig.dst.CreateCache(8); });
        std::string message = c.message;
        // The temporary directory differs for each rig, so the path can only be filled in here. 6
        // is the length of "{path}".
        if (size_t at = message.find("{path}"); at != std::string::npos)
            message.replace(at, 6, rig.files.program());
        // Failures of the adapter set-up end with code 3, while requests the SP cannot serve (too
        // many prototypes, full covariances) end with 2.
        EXPECT_EQ(quit.code, 3);
        EXPECT_EQ(quit.message, message);
    }
}

TEST(AdapterSetupTest, ProgramPathOfAtMost79Characters) {
    // PMD is used as it stands: a path of 79 characters is tried (and not
    // found), one of 80 is refused before loading.
    HostRig rig(SpLine(1));
    // "/no/such/" has 9 characters and "tarvov.pmd" 10, so 79 - 9 - 10 - 1 = 59 letters and a
    // slash make 69, and the whole path 79.
    const std::string pmd79 = "/no/such/" + std::string(79 - 9 - 10 - 1, 'd') + "/";
    ASSERT_EQ(pmd79.size() + 10, 79u);
    setenv("PMD", pmd79.c_str(), 1);
    QuitCalled quit = ExpectQuit([&] { rig.dst.CreateCache(8); });
    // PMD and the file name are joined with no separator between them, which is why PMD has to end
    // in a slash. Error 6 is the missing file, against error 7 for a file with the wrong content.
    EXPECT_EQ(quit.message, "Error 6 loading " + pmd79 + "tarvov.pmd");

    HostRig again(SpLine(1));
    // Set after the second rig is built, since building it points PMD at its own directory. The
    // extra letter follows the slash, giving 70 + 10 = 80 characters.
    setenv("PMD", (pmd79 + "e").c_str(), 1);
    quit = ExpectQuit([&] { again.dst.CreateCache(8); });
    EXPECT_EQ(quit.code, 3);
    EXPECT_EQ(quit.message, "ERROR: PMD and tarvov.pmd together are longer than 79 characters");
}

TEST(AdapterSetupTest, LowestUsableSpIsTakenAndReported) {
    // Records 1 and 3 are usable, 2 has no word 18; SP 1 fails to attach.
    HostRig rig(SpLine(1, "attach-fails") + "sp 2 1 0 999999 16384\n" + SpLine(3) + SpLine(4), {},
                true);
    TrainingLogCapture log(DstMgrGTrace.Log, 1);
    DstMgrGTrace.Display = 1;
    TheRecorder().Start();
    testing::internal::CaptureStdout();
    rig.dst.CreateCache(8);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string calls = TheRecorder().Stop();
    // The trace level is global and would make later tests print.
    DstMgrGTrace.Display = 0;

    EXPECT_EQ(rig.dst.adapter().sp, 3);
    EXPECT_EQ(rig.dst.adapter().first_use, 0);
    EXPECT_EQ(out, "Using SP #3\n");
    EXPECT_EQ(log.text(), "    Using SP #3\n");
    // The three calls must stand next to each other: a failed attach leads straight to the next
    // usable record, and the load follows the first attach that succeeds.
    EXPECT_NE(calls.find("sp_attach(1) = 4\nsp_attach(3) = 0\nsp_load(3, "), std::string::npos)
        << calls;
    // SP 2 is passed over on its record alone, without an attempt to attach it.
    EXPECT_EQ(calls.find("sp_attach(2)"), std::string::npos);
}

TEST(AdapterSetupTest, MoreThanTenPrototypesAreRefusedFirst) {
    // 10 is the last capacity accepted and 11 the first refused.
    for (int32_t capacity : {10, 11}) {
        SCOPED_TRACE(capacity);
        HostRig rig(SpLine(1), {.prototypes = capacity});
        TheRecorder().Start();
        auto quit = CatchQuit([&] { rig.dst.CreateCache(8); });
        const std::string calls = TheRecorder().Stop();
        if (capacity == 10) {
            EXPECT_FALSE(quit.has_value());
            continue;
        }
        ASSERT_TRUE(quit.has_value());
        EXPECT_EQ(quit->code, 2);
        EXPECT_EQ(quit->message, "ERROR: Can't use SP for more than 10 prototypes");
        EXPECT_EQ(calls, "");  // before the adapter is touched
    }
}

// A vector takes 50 words and the room needed stops growing at 20000 vectors. 20000 * 50 = 1000000
// words occupy addresses 0 to 999999, so a highest address of 999998 is one word short, for 25000
// vectors as well. Ten vectors need 500 words, hence 499 and 498.
TEST(AdapterSetupTest, RoomForAtMost20000Vectors) {
    struct Case {
        uint32_t highest;
        int32_t vectors;
        bool enough;
    } cases[] = {
        {999999, 20000, true},  {999998, 20000, false}, {999999, 25000, true},
        {999998, 25000, false}, {499, 10, true},        {498, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highest << " " << c.vectors);
        HostRig rig("sp 1 1 1 " + std::to_string(c.highest) + " 16384\n");
        auto quit = CatchQuit([&] { rig.dst.CreateCache(c.vectors); });
        EXPECT_EQ(quit.has_value(), !c.enough);
        if (quit) {
            EXPECT_EQ(quit->code, 3);
            EXPECT_EQ(quit->message, "ERROR: MSPM doesn't have enough memory");
        }
    }

    // Word 18 of the chosen SP's record is checked at every preparation; the
    // first-use set-up runs only once.
    HostRig rig(SpLine(1));
    rig.dst.CreateCache(8);
    // Recording starts after the first preparation, so only the calls of the repeated one are
    // kept: the two mode words, with no attach or load.
    TheRecorder().Start();
    rig.dst.CreateCache(8);
    EXPECT_EQ(TheRecorder().Stop(), "sp_wdata(1, 517, 1) = 0\nsp_wdata(1, 518, 0) = 0\n");
    // SP 1's record opens the table, so its word 18 begins at byte 18.
    sp_config[18] = 0;
    const QuitCalled quit = ExpectQuit([&] { rig.dst.CreateCache(8); });
    EXPECT_EQ(quit.message, "ERROR: MSPM doesn't have enough memory");
}

TEST(AdapterSetupTest, ModeWordsFollowTheCovariances) {
    // none / diagonal / full labelling and output covariances.
    struct Case {
        int labelling;
        int output;
        int16_t word517;
        int16_t word518;
        const char* refusal;
    } cases[] = {
        {0, 0, 0, 0, nullptr},
        {0, 1, 1, 0, nullptr},  // Euclidean labelling, diagonal output
        {1, 0, 0, 1, nullptr},
        {1, 1, 1, 1, nullptr},
        {0, 2, 0, 0, "ERROR: Can't use SP for full Gaussian output"},
        {2, 1, 0, 0, "ERROR: Can't use SP for full Gaussian input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.labelling << " " << c.output);
        HostRig rig(SpLine(1), {.output = c.output});
        CovMgr full;
        full.CreateBuffer(50, 2, 1);
        // A null pointer selects Euclidean labelling, so "none" needs no covariance object at all.
        rig.dst.AttachLabellingCovars(c.labelling == 0   ? nullptr
                                      : c.labelling == 1 ? &rig.cluster
                                                         : &full);
        auto quit = CatchQuit([&] { rig.dst.CreateCache(8); });
        if (c.refusal != nullptr) {
            ASSERT_TRUE(quit.has_value());
            EXPECT_EQ(quit->code, 2);
            EXPECT_EQ(quit->message, c.refusal);
            continue;
        }
        ASSERT_FALSE(quit.has_value());
        // 9 is a value neither mode word takes. Without it, an expected 0 or 1 left over from the
        // first preparation would pass even if the second wrote nothing.
        board::TheBoard().memory(1)->data[layout::kDiagonalOutput] = 9;
        board::TheBoard().memory(1)->data[layout::kGaussianLabelling] = 9;
        rig.dst.CreateCache(8);
        EXPECT_EQ(DataWord(1, layout::kDiagonalOutput), c.word517);
        EXPECT_EQ(DataWord(1, layout::kGaussianLabelling), c.word518);
    }
}

TEST(AdapterSetupTest, EveryOperationOpensWithItsTrace) {
    HostRig rig(SpLine(1));
    rig.protos.set_in_use(1);
    rig.FillProto(0, 0);
    rig.dst.AttachLabellingCovars(&rig.cluster);
    // Level 2 adds the Sequence and Process lines to the "Using SP" line that level 1 already
    // shows.
    DstMgrGTrace.Display = 2;
    testing::internal::CaptureStdout();
    // Some operations call others, whose traces follow their own: CreateCache brings
    // PIE_LabelInit, LoadCache brings ClearCache and Call_PIE, and DownloadProtos brings
    // PIE_LoadProtos. The whole text is compared, so an added or reordered call shows up.
    rig.dst.CreateCache(8);
    rig.dst.LoadCache(2);
    rig.dst.DownloadProtos(0.0f, 0.0f);
    rig.dst.LabelCache(2);
    rig.dst.BinCache(2);
    const std::string out = testing::internal::GetCapturedStdout();
    DstMgrGTrace.Display = 0;
    EXPECT_EQ(out,
              "Sequence: DstMgrG -> CreateCache\n Process: Creating internal vector cache\n"
              "Sequence: DstMgrG -> PIE_LabelInit\n Process: Initializing PIE Labeler\n"
              "Using SP #1\n"
              "Sequence: DstMgrG -> LoadCache\n Process: Loading vector cache\n"
              "Sequence: DstMgrG -> ClearCache\n Process: Clearing vector cache\n"
              "Sequence: DstMgrG -> Call_PIE\n Process: Calling PIE routine\n"
              "Sequence: DstMgrG -> DownloadProtos\n Process: Downloading Prototypes\n"
              "Sequence: DstMgrG -> PIE_LoadProtos\n Process: Loading prototypes into PIE\n"
              "Sequence: DstMgrG -> LabelCache\n Process: Labeling vectors from cache\n"
              "Sequence: DstMgrG -> BinCache\n Process: Binning vectors from cache\n");
}

}  // namespace
