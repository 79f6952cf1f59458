// The statistics pass by visits on a rig: the phone's clean frames read in
// parts on threads of their own ahead of the walk, and its unclean frames
// read in the visits of their sentences, against the same pass in one piece
// on one thread and against the rotated frames the corpus holds. A fault
// that a part or an early unclean read meets is reported where the walk in
// one piece meets it, and only there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/frame_visits.h"
#include "driver/iterations.h"
#include "driver/sentence_vectors.h"
#include "driver/statistics_pass.h"
#include "driver/unclean_ahead.h"
#include "labeler/pass_splitter.h"
#include "phase_rig.h"
#include "quit_trap.h"
#include "sequence_files.h"
#include "system/alloc_faults.h"
#include "system/close_faults.h"
#include "system/io_faults.h"
#include "system/sysmgr.h"

namespace {

namespace fs = std::filesystem;
using N = NodeRecord;

// Runs every part but the first on a thread of its own, as idle threads
// would, and the first on the calling thread.
class ThreadSplitter final : public PassSplitter {
  public:
    explicit ThreadSplitter(int32_t min_part) : min_part_(min_part) {}
    int Idle() const override { return 0; }
    int32_t MinPart() const override { return min_part_; }
    void Run(int parts, const std::function<void(int)>& part) override {
        std::vector<std::thread> threads;
        for (int p = 1; p < parts; ++p) threads.emplace_back(part, p);
        part(0);
        for (std::thread& t : threads) t.join();
    }

  private:
    int32_t min_part_;
};

constexpr int kSentences = 6;       // of clean and unclean frames, then one of unclean frames only
constexpr int kCleanPerVisit = 30;  // every fourth frame of a sentence is unclean
constexpr int kUncleanPerVisit = 10;

// Phone 1, two leaves: six sentences of 40 frames of which every fourth is
// unclean, then a sentence of 40 unclean frames. zero_at: a clean entry
// given distid 0, or none.
void SevenSentences(TinyCorpus& c, int zero_at = -1) {
    c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    int clean = 0;
    for (int k = 0; k < kSentences * TinyCorpus::kSentenceFrames; ++k) {
        const Frame frame = TinyCorpus::Around(static_cast<int16_t>(k % 2 ? 500 : -500), k, 50);
        if (k % 4 == 3) {
            c.Unclean(1, frame);
            continue;
        }
        c.Clean(1, static_cast<uint16_t>(clean == zero_at ? 0 : 1 + k % 2), frame);
        ++clean;
    }
    for (int k = 0; k < TinyCorpus::kSentenceFrames; ++k)
        c.Unclean(1, TinyCorpus::Around(0, 1000 + k, 50));
}

// The unclean frame list, each frame as written.
std::vector<int32_t> UncleanFrames() {
    std::vector<int32_t> frames;
    for (int k = 0; k < kSentences * TinyCorpus::kSentenceFrames; ++k)
        if (k % 4 == 3) frames.push_back(k % TinyCorpus::kSentenceFrames);
    for (int k = 0; k < TinyCorpus::kSentenceFrames; ++k) frames.push_back(k);
    return frames;
}

// How the corpus is damaged before the run.
enum class Damage {
    kNone,
    kShortVectorFile,    // sentence 5's file ends at frame 20: a clean frame beyond it
    kMissingVectorFile,  // sentence 3's file is missing
    kZeroBeforeShort,    // the short file, and an earlier clean frame with distid 0
    kUncleanBeyondFile,  // sentence 4's file ends before its last frame, an unclean one
    kShortUncleanList,   // the unclean frame list holds half its entries
    kDescendingUnclean,  // sentence 4's unclean frames listed from the last down
};

struct Outcome {
    std::optional<QuitCalled> gather;   // of the statistics pass
    std::optional<QuitCalled> unclean;  // of the read of the unclean frames after it
    UncleanAhead ahead;
    std::vector<std::vector<int16_t>> rows;  // every row the two filled
};

void DamageCorpus(const TinyCorpus& c, Damage damage) {
    const auto cut = [&c](int sentence, int frames) {
        fs::resize_file(c.Member("vec", sentence), 2 * TinyCorpus::kBands * frames);
    };
    switch (damage) {
        case Damage::kNone:
            break;
        case Damage::kShortVectorFile:
        case Damage::kZeroBeforeShort:
            cut(5, 20);
            break;
        case Damage::kMissingVectorFile:
            fs::remove(c.Member("vec", 3));
            break;
        case Damage::kUncleanBeyondFile:
            cut(4, 39);
            break;
        case Damage::kShortUncleanList: {
            std::vector<int32_t> frames = UncleanFrames();
            frames.resize(frames.size() / 2);
            WriteSequenceFile(c.Member("ufrm", 1), frames);
            break;
        }
        case Damage::kDescendingUnclean: {
            std::vector<int32_t> frames = UncleanFrames();
            const auto first = frames.begin() + 3 * kUncleanPerVisit;
            std::reverse(first, first + kUncleanPerVisit);
            WriteSequenceFile(c.Member("ufrm", 1), frames);
            break;
        }
    }
}

// The pass over phone 1 of the prepared rig, then the read of its unclean
// frames; after_pass runs between the two (the faults still pending are
// cleared there).
Outcome GatherThenUnclean(
    PhaseRig& rig, const std::function<void()>& after_pass = [] {}) {
    PhoneState phone(rig.run, rig.buffers, 0);
    Outcome o;
    testing::internal::CaptureStdout();
    o.gather = CatchQuit([&] { EXPECT_TRUE(Gather_Statistics(phone)); });
    after_pass();
    o.ahead = phone.unclean_ahead;
    if (!o.gather) o.unclean = CatchQuit([&] { Read_Unclean_Frames(phone, true); });
    testing::internal::GetCapturedStdout();
    if (!o.gather && !o.unclean)
        for (int32_t i = 0; i < phone.clean_frames + phone.unclean_frames; ++i)
            o.rows.push_back(rig.Vector(i));
    return o;
}

// The pass over phone 1 and the read of its unclean frames, with splitter
// on the phone's labeler (none: the pass in one piece).
Outcome RunPhone(Damage damage, PassSplitter* splitter) {
    PhaseRig rig;
    SevenSentences(rig.corpus, damage == Damage::kZeroBeforeShort ? 20 : -1);
    rig.corpus.Write();
    DamageCorpus(rig.corpus, damage);
    rig.Prepare(false);
    rig.labeler.AttachSplitter(splitter);
    return GatherThenUnclean(rig);
}

// The rotated frames of the corpus, clean then unclean: what the rows hold.
std::vector<std::vector<int16_t>> ExpectedRows() {
    TinyCorpus c("");
    SevenSentences(c);
    std::vector<std::vector<int16_t>> rows;
    for (const Frame& f : c.clean_frames(1)) rows.push_back(TinyCorpus::RotatedFrame(f));
    for (const Frame& f : c.unclean_frames(1)) rows.push_back(TinyCorpus::RotatedFrame(f));
    return rows;
}

void ExpectSameQuit(const std::optional<QuitCalled>& one, const std::optional<QuitCalled>& other) {
    ASSERT_EQ(other.has_value(), one.has_value());
    if (!one) return;
    EXPECT_EQ(other->code, one->code);
    EXPECT_EQ(other->message, one->message);
}

TEST(FrameVisits, PartsOnThreadsFillTheRowsOfThePassInOnePiece) {
    const Outcome single = RunPhone(Damage::kNone, nullptr);
    ASSERT_FALSE(single.gather);
    ASSERT_FALSE(single.unclean);
    EXPECT_EQ(single.rows, ExpectedRows());
    // Each sentence's unclean visit rode with its clean one; the sentence
    // of unclean frames alone had its own.
    EXPECT_TRUE(single.ahead.lists);
    EXPECT_EQ(single.ahead.visits, std::vector<uint8_t>({1, 1, 1, 1, 1, 1, 0}));
    for (int32_t min_part : {40, 70, 1000}) {
        SCOPED_TRACE(min_part);
        ThreadSplitter splitter(min_part);
        const Outcome split = RunPhone(Damage::kNone, &splitter);
        ASSERT_FALSE(split.gather);
        ASSERT_FALSE(split.unclean);
        EXPECT_EQ(split.rows, single.rows);
        EXPECT_EQ(split.ahead.visits, single.ahead.visits);
    }
}

// What a part meets, and what the walk reports: the part's fault where the
// walk in one piece meets it, or an earlier fault of the walk's own.
TEST(FrameVisits, APartHoldsItsFaultForTheWalkToReportInPlace) {
    using Step = VisitFault::Step;
    const struct Case {
        Damage damage;
        int part;  // one visit per part
        VisitFault fault;
        int code;  // of the walk
        const char* message;
    } cases[] = {
        {Damage::kShortVectorFile,
         4,
         {4 * kCleanPerVisit + 15, Step::kCopy, 7,
          "ERROR: Frame 20 of vector file vec/tiny.005 is beyond its 20 frames"},
         7,
         "ERROR: Frame 20 of vector file vec/tiny.005 is beyond its 20 frames"},
        {Damage::kMissingVectorFile,
         2,
         {2 * kCleanPerVisit, Step::kOpen, 5, "Open failed for vec/tiny.003 - path/file not found"},
         5,
         "Open failed for vec/tiny.003 - path/file not found"},
        {Damage::kZeroBeforeShort,
         4,
         {4 * kCleanPerVisit + 15, Step::kCopy, 7,
          "ERROR: Frame 20 of vector file vec/tiny.005 is beyond its 20 frames"},
         10,
         "ERROR: Prune needs to move XX and D$ vectors, but improper alignment file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.message);
        const Outcome single = RunPhone(c.damage, nullptr);
        ASSERT_TRUE(single.gather);
        EXPECT_EQ(single.gather->code, c.code);
        EXPECT_EQ(single.gather->message, c.message);
        ThreadSplitter splitter(kCleanPerVisit + kUncleanPerVisit);
        ExpectSameQuit(single.gather, RunPhone(c.damage, &splitter).gather);

        // The part met it, on a thread of its own, ahead of the walk.
        PhaseRig rig;
        SevenSentences(rig.corpus, c.damage == Damage::kZeroBeforeShort ? 20 : -1);
        rig.corpus.Write();
        DamageCorpus(rig.corpus, c.damage);
        rig.Prepare(false);
        PhoneState phone(rig.run, rig.buffers, 0);
        ASSERT_TRUE(Select_Phone(phone));
        Read_Phone_Tree(phone);
        Read_Clean_Lists(phone);
        Read_Unclean_Lists_Ahead(phone);
        FrameVisits visits(phone);
        visits.Read(&splitter);
        EXPECT_EQ(visits.parts(), kSentences);
        ASSERT_EQ(visits.faults().size(), 1u);
        const VisitFault& met = visits.faults().front();
        EXPECT_EQ(met.entry, c.fault.entry);
        EXPECT_EQ(met.step, c.fault.step);
        EXPECT_EQ(met.rc, c.fault.rc);
        EXPECT_EQ(met.message, c.fault.message);
        for (int v = 0; v < kSentences; ++v) EXPECT_EQ(visits.read(v), v != c.part) << v;
    }
}

// Faults of the unclean lists and frames, met early, wait for the read of
// the unclean frames in its place: the statistics pass goes through, and
// the read after it ends as it ends without reading ahead.
TEST(FrameVisits, UncleanFaultsMetEarlyWaitForTheirPlace) {
    const struct Case {
        Damage damage;
        bool lists;  // read ahead
        std::vector<uint8_t> visits;
        const char* message;
    } cases[] = {
        {Damage::kUncleanBeyondFile,
         true,
         {1, 1, 1, 0, 1, 1, 0},
         "ERROR: Frame 39 of vector file vec/tiny.004 is beyond its 39 frames"},
        {Damage::kShortUncleanList,
         false,
         {},
         "ERROR: 100 elements requested from ufrm/tiny.001, but the file holds 50"},
        {Damage::kDescendingUnclean, true, {1, 1, 1, 0, 1, 1, 0}, "ERROR: j <= last_read"},
    };
    ThreadSplitter splitter(kCleanPerVisit + kUncleanPerVisit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (PassSplitter* s :
             {static_cast<PassSplitter*>(nullptr), static_cast<PassSplitter*>(&splitter)}) {
            SCOPED_TRACE(s != nullptr ? "parts on threads" : "in one piece");
            const Outcome o = RunPhone(c.damage, s);
            EXPECT_FALSE(o.gather) << o.gather->message;
            EXPECT_EQ(o.ahead.lists, c.lists);
            EXPECT_EQ(o.ahead.visits, c.visits);
            ASSERT_TRUE(o.unclean);
            EXPECT_EQ(o.unclean->code, 7);
            EXPECT_EQ(o.unclean->message, c.message);
        }
    }
}

// Phone 1: sentence 0 holds clean frames 0 to 9 and 35 to 39 and unclean
// frames 20 to 24, whose rows no clean frame's read covers (the frames
// between are phone 2's); sentence 1 holds 40 clean frames.
void CleanThenUnclean(TinyCorpus& c) {
    c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    c.AddPhone(N::Leaf(3));
    for (int k = 0; k < 2 * TinyCorpus::kSentenceFrames; ++k) {
        const Frame frame = TinyCorpus::Around(static_cast<int16_t>(k % 2 ? 500 : -500), k, 50);
        if (k >= 20 && k < 25) {
            c.Unclean(1, frame);
        } else if ((k >= 10 && k < 20) || (k >= 25 && k < 35)) {
            c.Clean(2, 3, frame);
        } else {
            c.Clean(1, static_cast<uint16_t>(1 + k % 2), frame);
        }
    }
}

// The pass over phone 1 of CleanThenUnclean in one piece with operation
// fail of the pass failing (none when negative; ops then receives the
// operations the pass met), and the read of its unclean frames after it
// without faults.
Outcome RunWithFailedOperation(int64_t fail, int64_t* ops = nullptr) {
    PhaseRig rig;
    CleanThenUnclean(rig.corpus);
    rig.corpus.Write();
    rig.Prepare(false);
    FioMgr_FailOperations(fail < 0 ? 0 : fail, fail < 0 ? 0 : 1);
    return GatherThenUnclean(rig, [ops] {
        if (ops != nullptr) *ops = FioMgr_OperationsMet();
        FioMgr_ClearOperationFaults();
    });
}

// A read that only the unclean frames riding in a clean visit need, and that
// fails (a failing device), is met by the plain order only after the
// pruning: the pass goes through, and the frames are read in their place.
// Every other failed operation either ends the pass or leaves the rows
// exactly as without a fault; the clean frames after the failed read read
// their rows afresh.
TEST(FrameVisits, AFailedReadOfUncleanFramesInAVisitIsLeftToTheirPlace) {
    int64_t ops = 0;
    const Outcome whole = RunWithFailedOperation(-1, &ops);
    ASSERT_FALSE(whole.gather);
    ASSERT_FALSE(whole.unclean);
    ASSERT_TRUE(whole.ahead.lists);
    ASSERT_EQ(whole.ahead.visits, std::vector<uint8_t>{1});
    int left_to_their_place = 0;
    for (int64_t fail = 0; fail < ops; ++fail) {
        SCOPED_TRACE("failed operation " + std::to_string(fail));
        const Outcome o = RunWithFailedOperation(fail);
        if (o.gather) continue;
        EXPECT_FALSE(o.unclean) << o.unclean->message;
        EXPECT_EQ(o.rows, whole.rows);
        if (o.ahead.lists && o.ahead.visits == std::vector<uint8_t>{0}) ++left_to_their_place;
    }
    EXPECT_EQ(left_to_their_place, 1);
}

// An allocation that fails in a part's reader, on whichever thread, leaves
// the part to the walk: the pass goes through with the rows of the pass in
// one piece, or ends where an allocation of the walk's own fails.
TEST(FrameVisits, APartWithoutItsReaderIsReadByTheWalk) {
    const std::vector<std::vector<int16_t>> expected = ExpectedRows();
    ThreadSplitter splitter(kCleanPerVisit + kUncleanPerVisit);
    int absorbed = 0;
    for (int after = 0; after < 40; ++after) {
        SCOPED_TRACE(after);
        PhaseRig rig;
        SevenSentences(rig.corpus);
        rig.Prepare();
        rig.labeler.AttachSplitter(&splitter);
        PhoneState phone(rig.run, rig.buffers, 0);
        testing::internal::CaptureStdout();
        BitMgr_FailAllocations(after, 1);
        const auto quit = CatchQuit([&] {
            Gather_Statistics(phone);
            Read_Unclean_Frames(phone, true);
        });
        const bool met = BitMgr_PendingAllocationFaults() == 0;
        BitMgr_ClearAllocationFaults();
        testing::internal::GetCapturedStdout();
        if (!met) break;
        if (quit) {
            EXPECT_EQ(quit->code, 1);
            EXPECT_EQ(quit->message.rfind("BitMgr: Malloc failed - ", 0), 0u) << quit->message;
            continue;
        }
        ++absorbed;
        for (int32_t i = 0; i < phone.clean_frames + phone.unclean_frames; ++i)
            ASSERT_EQ(rig.Vector(i), expected[static_cast<size_t>(i)]) << i;
    }
    EXPECT_GT(absorbed, 0);
}

// With the traces of the vector files on, nothing is read ahead: each file
// operation shows where the walk in one piece makes it, the clean frames'
// first and the unclean frames' after, with parts on threads or without.
TEST(FrameVisits, ReadingThatShowsOutputStaysInItsPlace) {
    const auto shown = [](bool plain, PassSplitter* splitter) {
        PhaseRig rig;
        SevenSentences(rig.corpus);
        rig.Prepare();
        rig.labeler.AttachSplitter(splitter);
        PhoneState phone(rig.run, rig.buffers, 0);
        EXPECT_TRUE(Select_Phone(phone));
        Read_Phone_Tree(phone);
        FioMgrTrace.Display = 2;
        testing::internal::CaptureStdout();
        if (plain) {
            // The frames read one after another in list order, as ever.
            Read_Clean_Lists(phone);
            SentenceVectors reader(rig.sets.vectors, rig.vector_file, rig.vector_files,
                                   rig.rotated);
            for (int32_t i = 0; i < phone.clean_frames; ++i) {
                reader.Select(rig.clean_snts.Element16(i));
                reader.Copy(rig.clean_snts, rig.clean_frms, i, phone.clean_frames,
                            rig.vectors.row(i));
            }
            reader.Close();
            Read_Unclean_Lists(phone);
            for (int32_t j = 0; j < phone.unclean_frames; ++j) {
                reader.Select(rig.unclean_snts.Element16(j));
                reader.Copy(rig.unclean_snts, rig.unclean_frms, j, phone.unclean_frames,
                            rig.vectors.row(phone.clean_frames + j));
            }
            reader.Close();
        } else {
            Gather_Clean_Vectors(phone);
            Read_Unclean_Frames(phone, true);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        FioMgrTrace.Display = 0;
        EXPECT_FALSE(phone.unclean_ahead.lists);
        return out;
    };
    const std::string plain = shown(true, nullptr);
    EXPECT_NE(plain.find("FioMgr -> Read"), std::string::npos);
    EXPECT_EQ(shown(false, nullptr), plain);
    ThreadSplitter splitter(kCleanPerVisit + kUncleanPerVisit);
    EXPECT_EQ(shown(false, &splitter), plain);
}

// Phone 1's unclean frame list is shorter than its sentence list, which is
// refused while the file is open, and the file's close fails as well: the
// run ends with the list's fault, after the pruning, as it ends with no
// early read; the close on the way out is never met.
void RunWithAShortUncleanListWhoseCloseFails(PassSplitter* splitter) {
    PhaseRig rig;
    SevenSentences(rig.corpus);
    rig.corpus.Write();
    DamageCorpus(rig.corpus, Damage::kShortUncleanList);
    rig.Prepare(false);
    rig.labeler.AttachSplitter(splitter);
    FioMgr_FailClosesOf("ufrm/tiny.001");
    TheSysMgr().SetQuitAction(QuitToStderr);
    rig.Prune(1);
}

TEST(FrameVisitsDeathTest, AnUncleanListRefusedWhileOpenIsReadInItsPlace) {
    ThreadSplitter splitter(kCleanPerVisit + kUncleanPerVisit);
    for (PassSplitter* s :
         {static_cast<PassSplitter*>(nullptr), static_cast<PassSplitter*>(&splitter)}) {
        SCOPED_TRACE(s != nullptr ? "parts on threads" : "in one piece");
        EXPECT_EXIT(RunWithAShortUncleanListWhoseCloseFails(s), testing::ExitedWithCode(7),
                    "^ERROR: 100 elements requested from ufrm/tiny.001, but the file holds 50\n$");
    }
}

}  // namespace
