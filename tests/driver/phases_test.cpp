// The per-phone pass on local objects: its report lines behind their gates
// (a run sets every level to 0, so only here can they be seen), the vector
// buffer it fills, the vector files it opens and the bins it lends.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "driver/statistics_pass.h"
#include "log_text.h"
#include "means_files.h"
#include "phase_rig.h"
#include "sequence_files.h"
#include "sp/recorder.h"
#include "trees/qx.h"
#include "trees/walks.h"

namespace {

using N = NodeRecord;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

void SetLevels(int display, int log) {
    PruneTrace.Display = static_cast<int16_t>(display);
    PruneTrace.Log = static_cast<int16_t>(log);
}

// A tight leaf at 0 and a broad one at 200 (40 frames each unless given),
// and 10 unclean frames at 40: they join the broad cluster in the first
// labelling and the tight one, under the Euclidean output metric, in the second.
void TightAndBroad(TinyCorpus& c, int frames = 40) {
    const int p = c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    c.CleanAround(p, 1, frames, 0, 1);
    for (int i = 0; i < frames; ++i) c.Clean(p, 2, TinyCorpus::Around(200, 100 + i, 50));
    for (int i = 0; i < 10; ++i) c.Unclean(p, TinyCorpus::Around(40, 200 + i, 1));
    c.options["-M"] = "D-E";
}

std::string LogText() {
    TrainingLogger().flush();
    return ReadFileText("logfiles/run.log");
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char kCounts[] =
    "    tiny   1........    80 vectors\n"
    "            ........     2 initial clusters    ->     2 after small merged ->\n"
    "                         2 after small deleted ->     2 final\n"
    "    tiny   1........    90 frames - 2 protos\n";

TEST(PhaseReports, CountsFramesAndIterations) {
    PhaseRig rig;
    TightAndBroad(rig.corpus);
    rig.Prepare();
    SetLevels(3, 3);
    CaptureStdout();
    rig.Prune(1);
    const std::string out = GetCapturedStdout();
    // 10 of the 90 vectors move in the second iteration: 11.11 %.
    EXPECT_EQ(out, std::string(kCounts) +
                       "Iteration...........  1  Moves:    90/100.00%\n"
                       "Iteration...........  2  Moves:    10/ 11.11%\n"
                       "Iteration...........  3  Moves:     0/  0.00%\n");
    const std::string log = MaskDates(LogText());
    std::string expected;
    for (const char* line : {"    tiny   1........    80 vectors",
                             "            ........     2 initial clusters    ->     2 after small "
                             "merged ->",
                             "                         2 after small deleted ->     2 final",
                             "    tiny   1........    90 frames - 2 protos"})
        expected += "    " + std::string(line) + "\n";
    expected += MaskedSection("Moves / Iteration") + "\n";
    expected += "       Iteration  1...     90 / 100.00%\n";
    expected += "       Iteration  2...     10 /  11.11%\n";
    expected += "       Iteration  3...      0 /   0.00%\n";
    EXPECT_TRUE(Contains(log, expected)) << log;
}

TEST(PhaseReports, GatesAndTheSingleIteration) {
    struct Case {
        int display, log;
        const char* iterations;
        bool counts;  // the count and frame lines
        bool iterations_shown;
    };
    const Case cases[] = {
        {3, 3, "1", true, false},  // one iteration is never reported
        {2, 2, "5", true, false},
        {1, 1, "5", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.display) + " -I" + c.iterations);
        PhaseRig rig;
        TightAndBroad(rig.corpus);
        rig.corpus.options["-I"] = c.iterations;
        rig.Prepare();
        SetLevels(c.display, c.log);
        CaptureStdout();
        rig.Prune(1);
        const std::string out = GetCapturedStdout();
        const std::string log = LogText();
        EXPECT_EQ(out, c.counts ? kCounts : "");
        EXPECT_EQ(Contains(log, "80 vectors"), c.counts);
        EXPECT_EQ(Contains(log, "Moves / Iteration"), c.iterations_shown);
        EXPECT_FALSE(Contains(out + log, "Iteration  1"));
    }
}

// With 100 vectors the second iteration moves exactly 10 %: a threshold of 10
// stops the loop there, one of 9 lets a third iteration run.
TEST(PhaseReports, ThresholdStopsOnceTheMovedShareIsNotAboveIt) {
    for (const char* threshold : {"10", "9"}) {
        SCOPED_TRACE(threshold);
        PhaseRig rig;
        TightAndBroad(rig.corpus, 45);
        rig.corpus.options["-T"] = threshold;
        rig.Prepare();
        SetLevels(3, 0);
        CaptureStdout();
        rig.Prune(1);
        const std::string out = GetCapturedStdout();
        EXPECT_TRUE(Contains(out, "Iteration...........  2  Moves:    10/ 10.00%\n")) << out;
        EXPECT_EQ(Contains(out, "Iteration...........  3"), threshold == std::string("9")) << out;
    }
}

TEST(PhaseReports, SingularPhoneIsReportedOnly) {
    PhaseRig rig;
    const int p = rig.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    rig.corpus.CleanAround(p, 1, 5, 300, 0);
    rig.corpus.CleanAround(p, 2, 5, 300, 0);
    rig.Prepare();
    SetLevels(2, 2);
    CaptureStdout();
    rig.Prune(1);
    EXPECT_EQ(GetCapturedStdout(), "Distribution for phone 1 is singular, thrown away\n");
    EXPECT_TRUE(Contains(LogText(), "    Distribution for phone 1 is singular, thrown away\n"));
    EXPECT_FALSE(FileExists(rig.corpus.Member("means", 1)));
}

// A full covariance needs 50 vectors: both clusters of 20 go in the first
// re-estimation, and no further labelling is tried.
TEST(PhaseReports, IterationsEndWithTheLastPrototype) {
    PhaseRig rig;
    const int p = rig.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    rig.corpus.CleanAround(p, 1, 20, 500);
    rig.corpus.CleanAround(p, 2, 20, -500);
    rig.corpus.options["-M"] = "D-G";
    rig.Prepare();
    SetLevels(3, 0);
    CaptureStdout();
    rig.Prune(1);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "Iteration...........  1  Moves:    40/100.00%\n")) << out;
    EXPECT_FALSE(Contains(out, "Iteration...........  2")) << out;
    EXPECT_EQ(rig.prototypes.in_use(), 0);
}

TEST(PhasePass, VectorsHoldTheCleanThenTheUncleanFrames) {
    PhaseRig rig;
    const int p = rig.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    // Frames of the two leaves interleave, with unclean ones between them.
    for (int i = 0; i < 12; ++i) {
        rig.corpus.Clean(p, static_cast<uint16_t>(1 + i % 2),
                         TinyCorpus::Around(static_cast<int16_t>(i % 2 ? 900 : -900), i, 3));
        if (i % 3 == 0) rig.corpus.Unclean(p, TinyCorpus::Around(10, i, 3));
    }
    rig.corpus.options["-I"] = "0";
    rig.Prepare();
    rig.Prune(1);
    const auto& clean = rig.corpus.clean_frames(1);
    const auto& unclean = rig.corpus.unclean_frames(1);
    ASSERT_EQ(rig.vectors.in_use(), 16);
    for (size_t i = 0; i < clean.size(); ++i)
        EXPECT_EQ(rig.Vector(static_cast<int32_t>(i)), TinyCorpus::RotatedFrame(clean[i])) << i;
    for (size_t j = 0; j < unclean.size(); ++j)
        EXPECT_EQ(rig.Vector(static_cast<int32_t>(12 + j)), TinyCorpus::RotatedFrame(unclean[j]))
            << j;
}

// Counts the vector files the statistics pass opens (beyond its three lists).
int VectorFileOpens(PhaseRig& rig) {
    FioMgrTrace.Display = 2;
    CaptureStdout();
    PhoneState phone(rig.run, rig.buffers, 0);
    EXPECT_TRUE(Gather_Statistics(phone));
    const std::string out = GetCapturedStdout();
    FioMgrTrace.Display = 0;
    int opens = 0;
    for (size_t at = out.find("FioMgr -> Fio_Open"); at != std::string::npos;
         at = out.find("FioMgr -> Fio_Open", at + 1))
        ++opens;
    return opens - 3;
}

TEST(PhasePass, VectorFilesOpenOncePerRunOfASentence) {
    {
        PhaseRig rig;
        const int p = rig.corpus.AddPhone(N::Leaf(1));
        rig.corpus.CleanAround(p, 1, 30, 100);  // all in sentence 0
        rig.Prepare();
        EXPECT_EQ(VectorFileOpens(rig), 1);
    }
    {
        // Sentence 0 frames 0 to 4, sentence 1 frames 0 to 4, then sentence
        // 0 again: its file is opened a second time.
        PhaseRig rig;
        const int p = rig.corpus.AddPhone(N::Leaf(1));
        rig.corpus.CleanAround(p, 1, 45, 100);
        rig.corpus.Write();
        WriteSequenceFile(rig.corpus.Member("csnt", 1), {0, 0, 0, 1, 1, 1, 1, 1, 0, 0});
        WriteSequenceFile(rig.corpus.Member("cfrm", 1), {0, 1, 2, 0, 1, 2, 3, 4, 3, 4});
        WriteSequenceFile(rig.corpus.Member("align", 1), std::vector<int32_t>(10, 1));
        rig.Prepare(false);
        EXPECT_EQ(VectorFileOpens(rig), 3);
        const Frame& again = rig.corpus.clean_frames(1)[3];  // sentence 0, frame 3
        EXPECT_EQ(rig.Vector(8), TinyCorpus::RotatedFrame(again));
    }
}

// A right comb of leaves with the distids first to first + count - 1.
N Comb(int first, int count) {
    if (count == 1) return N::Leaf(static_cast<uint16_t>(first));
    return N::Internal(N::Leaf(static_cast<uint16_t>(first)), Comb(first + 1, count - 1));
}

TEST(PhasePass, BinsAreLentToLeavesWithFramesAndKeptForLaterPhones) {
    PhaseRig rig;
    const int p1 = rig.corpus.AddPhone(Comb(1, 30));
    const int p2 = rig.corpus.AddPhone(Comb(31, 20));
    for (int d = 1; d <= 12; ++d) rig.corpus.CleanAround(p1, static_cast<uint16_t>(d), 3, 100 * d);
    for (int d = 31; d <= 50; ++d)
        rig.corpus.CleanAround(p2, static_cast<uint16_t>(d), 3, 100 * d - 3000);
    rig.corpus.options["-I"] = "0";
    rig.Prepare();

    QxBins& bins = rig.inputs.bins();
    std::vector<Qx*> first;
    {
        PhoneState phone(rig.run, rig.buffers, 0);
        ASSERT_TRUE(Gather_Statistics(phone));
        EXPECT_EQ(bins.count(), 30);
        EXPECT_EQ(bins.used(), 12);
        for (int i = 0; i < bins.count(); ++i) first.push_back(bins.bin(i));
        int with_bins = 0;
        Walk_Leaves(phone.root, [&](Treelite* n) {
            with_bins += static_cast<QxTreelite*>(n)->statistics != nullptr;
        });
        EXPECT_EQ(with_bins, 12);
        rig.inputs.forest()->Delete_Tree(1);
    }
    PhoneState phone(rig.run, rig.buffers, 1);
    ASSERT_TRUE(Gather_Statistics(phone));
    EXPECT_EQ(bins.used(), 20);
    ASSERT_EQ(bins.count(), 30);
    for (int i = 0; i < bins.count(); ++i) EXPECT_EQ(bins.bin(i), first[i]);
}

// The adapter's part of each iteration: the cache is cleared and loaded, then
// the modes are set for the clustering metric's labelling before the first
// labelling and for the output metric's (here Euclidean) after every one.
TEST(PhaseAdapter, ModesFollowTheLabellingCovariances) {
    PhaseRig rig;
    const int p = rig.corpus.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    rig.corpus.CleanAround(p, 1, 20, 800);
    rig.corpus.CleanAround(p, 2, 20, -800);
    rig.corpus.options["-M"] = "D-E";
    rig.corpus.options["-I"] = "2";
    rig.corpus.options["-w"] = "yes";
    WriteFileText("sp.profile", "sp 1 1 1 999999 16384\n");
    std::filesystem::create_directory("pmd");
    WriteFileText("pmd/tarvov.pmd", "ramulex emulated adapter program 1\n");
    setenv("RAMULEX_SP_PROFILE", "sp.profile", 1);
    setenv("PMD", "pmd/", 1);
    rig.Prepare();
    ASSERT_TRUE(rig.parameters.use_sp);
    TheRecorder().Start();
    rig.Prune(1);
    const std::string calls = TheRecorder().Stop();
    unsetenv("RAMULEX_SP_PROFILE");
    unsetenv("PMD");

    // C: clear-cache command, L: label command, O and G: the output and
    // labelling mode words.
    std::string events;
    const std::regex word(R"(sp_wdata\(1, (512|517|518), (\d+)\))");
    for (std::sregex_iterator it(calls.begin(), calls.end(), word), end; it != end; ++it) {
        const std::string address = (*it)[1], value = (*it)[2];
        if (address == "512") events += value == "2" ? "C " : value == "3" ? "L " : "? ";
        if (address == "517") events += "O" + value + " ";
        if (address == "518") events += "G" + value + " ";
    }
    EXPECT_EQ(events, "C C O0 G1 L O0 G0 L O0 G0 ");
    EXPECT_EQ(ReadMeansFile(rig.corpus.Member("means", 1), 50).size(), 2u);
}

}  // namespace
