/*
 * Checks the spliced and rotated vectors of RotatedMgr against Reference, a plain computation, and
 * pins how many reads and skips a request costs. Make wires a manager to the fixture's file and
 * random rotation, SetLists fills the sentence and frame lists, OpenUtterance swaps in a vector
 * file and clears the flags, and Calculate requests one list entry. Results depend on that order
 * and on the entries served before, since the manager reads forward and keeps rows it has read.
 * Further tests cover refused input, required setup and buffer limits.
 */
#include "buffers/rotatedmgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "buffers/eigenmgr.h"
#include "buffers/seqmgr.h"
#include "buffers_testing.h"
#include "rotation_files.h"
#include "sequence_files.h"
#include "system/fiomgr.h"
#include "vector_files.h"

namespace {

constexpr int kBands = 12;
constexpr int kOutputs = 50;
constexpr int kHalf = 4;
// Nine frames: the requested one with four on either side.
constexpr int kWindow = 2 * kHalf + 1;

// The second rotation as 16-bit values: eigenvector o (kWindow entries) is
// applied to band index[o].
struct Rotation {
    // Entry t of eigenvector o is at o * kWindow + t, so entry 2 of eigenvector 3 is eigen[29].
    std::vector<int32_t> eigen;
    std::vector<int16_t> index;
};

// The rotated vector of frame f computed plainly: the frames clamped into the
// utterance, exact 64-bit sums cut to the 32-bit accumulator, then the
// arithmetic shift by 15 and the low 16 bits.
std::vector<int16_t> Reference(const std::vector<Frame>& frames, const Rotation& rotation, int f) {
    const int last = static_cast<int>(frames.size()) - 1;
    std::vector<int16_t> out;
    for (int o = 0; o < kOutputs; ++o) {
        int64_t sum = 0;
        for (int t = 0; t < kWindow; ++t) {
            // Near the ends the first or last frame is repeated: f = 1 takes its sources from
            // frames 0, 0, 0, 0, 1, 2, 3, 4, 5.
            const int source = std::clamp(f - kHalf + t, 0, last);
            sum += int64_t{rotation.eigen[o * kWindow + t]} * frames[source][rotation.index[o]];
        }
        // Going through the unsigned low 32 bits gives the wrap without signed overflow. A sum of
        // 9 x 2^30 keeps 2^30; shifted by 15 that is 32768, which the cast to 16 bits turns into
        // -32768.
        const auto accumulator = static_cast<int32_t>(static_cast<uint32_t>(sum & 0xffffffff));
        out.push_back(static_cast<int16_t>(accumulator >> 15));
    }
    return out;
}

std::vector<Frame> RandomFrames(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<Frame> frames(count, Frame(kBands));
    for (Frame& frame : frames)
        for (int16_t& v : frame) v = static_cast<int16_t>(value(rng));
    return frames;
}

Rotation RandomRotation(std::mt19937& rng) {
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::uniform_int_distribution<int> band(0, kBands - 1);
    Rotation rotation;
    for (int i = 0; i < kOutputs * kWindow; ++i) rotation.eigen.push_back(value(rng));
    // The 50 outputs draw from 12 bands, so several eigenvectors share a band.
    for (int o = 0; o < kOutputs; ++o) rotation.index.push_back(static_cast<int16_t>(band(rng)));
    return rotation;
}

// Writes the rotation as a second-rotation file and reads it unscaled, so
// that the 16-bit entries are exactly the given values.
void LoadRotation(IndexEigMgr& eig, const Rotation& rotation, const char* path) {
    // The file holds the entries as floats, which represent every 16-bit integer exactly, so
    // nothing is lost on the way through it.
    SecondRotationFile file{kOutputs,
                            kWindow,
                            std::vector<float>(kOutputs, 1.0f),
                            rotation.index,
                            {rotation.eigen.begin(), rotation.eigen.end()}};
    WriteSecondRotationFile(path, file);
    eig.ReadEigens(path, -1, 0);
}

struct Io {
    int reads;
    int skips;
};

class RotatedMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The rotation must be loaded before a test calls Make, which attaches eig_.
        rotation_ = RandomRotation(rng_);
        LoadRotation(eig_, rotation_, "second.bin");
        sentences_.CreateBuffer(2, 64, 1);
        frame_list_.CreateBuffer(2, 64, 1);
    }

    std::unique_ptr<RotatedMgr> Make(int maximum_frames) {
        auto rotated = std::make_unique<RotatedMgr>();
        rotated->CreateBuffer(kOutputs, kBands, maximum_frames, kHalf);
        // Both switches and both attachments are needed before CalculateRotated; SetUpIsRequired
        // leaves the switches out and gets a quit.
        rotated->set_read_ahead(1);
        rotated->set_rotated_input(1);
        rotated->AttachVectorFile(&file_);
        rotated->AttachSecondRotation(&eig_);
        return rotated;
    }

    // The per-phone lists: the sentence and frame number of each entry.
    void SetLists(const std::vector<int32_t>& sentences, const std::vector<int32_t>& frames) {
        WriteSequenceFile("snt.seq", sentences);
        WriteSequenceFile("frm.seq", frames);
        sentences_.ReadSequence("snt.seq", static_cast<int32_t>(sentences.size()));
        frame_list_.ReadSequence("frm.seq", static_cast<int32_t>(frames.size()));
        // Kept for Calculate, which takes the frame number from here and the list positions from
        // the two SeqMgr buffers, so the three must stay in step.
        frames_ = frames;
    }

    // What the run driver does for a new sentence.
    void OpenUtterance(RotatedMgr& rotated, const std::string& path,
                       const std::vector<Frame>& frames) {
        WriteVectorFile(path, frames);
        // The same FioMgr object is reopened, so the pointer the manager was given in Make stays
        // valid from one utterance to the next.
        file_.Close();
        file_.Fio_Open(path.c_str(), "read", 1, FioMgr::kDescriptorMethod);
        rotated.ClearFlags();
    }

    // CalculateRotated for list entry i, as the run driver calls it.
    const int16_t* Calculate(RotatedMgr& rotated, int i) {
        const int32_t count = static_cast<int32_t>(frames_.size());
        // The last argument counts the entries from i to the end of the list, i included: entry 1
        // of 3 passes 2.
        return rotated.CalculateRotated(frames_[i], {&sentences_, i}, {&frame_list_, i}, count - i);
    }

    // The reads and skips of f, counted from FioMgr's trace lines.
    template <class F>
    Io CountIo(F&& f) {
        const std::string trace = FioTrace(std::forward<F>(f));
        return {FioCalls(trace, "Read"), FioCalls(trace, "Skip")};
    }

    // Seeking by 0 from the current position reports the offset without moving it. A frame is 2 x
    // 12 = 24 bytes, so byte 360 is frame 15. This needs the file opened by the descriptor method.
    int64_t OffsetInFrames() const { return lseek(file_.descriptor(), 0, SEEK_CUR) / (2 * kBands); }

    static std::vector<int16_t> Values(const int16_t* row) {
        // A null row becomes an empty vector, so a comparison fails instead of reading through the
        // pointer.
        return row == nullptr ? std::vector<int16_t>{} : std::vector<int16_t>(row, row + kOutputs);
    }

    // Declared first, so the directory is set up before the other members are built and outlasts
    // them.
    TempDir dir_{true};
    // The fixed seed gives a test the same data on each run, so a failure can be repeated.
    std::mt19937 rng_{20240611};
    Rotation rotation_;
    IndexEigMgr eig_;
    FioMgr file_;
    SeqMgr sentences_;
    SeqMgr frame_list_;
    std::vector<int32_t> frames_;
};

TEST_F(RotatedMgrTest, SplicingReadsForwardInFewReads) {
    struct Step {
        // The offset is the file position in frames after the request, one past the last frame
        // read.
        int reads, skips, offset;
    };
    struct Case {
        const char* what;
        int file_frames;
        std::vector<int32_t> sentences;  // empty: all entries of sentence 1
        std::vector<int32_t> frames;
        std::vector<Step> steps;  // one per entry requested, in list order
    } cases[] = {
        // Frame 0 is read once and copied into rows 0 to 4; frames 1 to 4 follow.
        {"first frame", 20, {}, {0}, {{2, 0, 5}}},
        // Frames 15 to 19 are read; rows past the end repeat frame 19.
        {"last frame", 20, {}, {19}, {{1, 1, 20}}},
        {"one-frame file", 1, {}, {0}, {{1, 0, 1}}},
        // More than 9 apart: frames 0-5 skipped, 6-14 read; then 15-25 skipped, 26-34 read.
        {"frames 10 and 30", 40, {}, {10, 30}, {{1, 1, 15}, {1, 1, 35}}},
        // One read of frames 6 to 24 serves all three.
        {"frames 10, 15, 20 ending the list",
         30,
         {},
         {10, 15, 20},
         {{1, 1, 25}, {0, 0, 25}, {0, 0, 25}}},
        // Exactly 9 apart still shares the read, 10 apart does not.
        {"gap of 9", 30, {}, {10, 19}, {{1, 1, 24}, {0, 0, 24}}},
        {"gap of 10", 30, {}, {10, 20}, {{1, 1, 15}, {1, 1, 25}}},
        {"repeated frame", 20, {}, {10, 10}, {{1, 1, 15}, {0, 0, 15}}},
        // Read-ahead stops at the entry of another sentence.
        {"next sentence", 30, {1, 1, 2}, {10, 12, 14}, {{1, 1, 17}, {0, 0, 17}}},
        // A lower frame after a higher one never shrinks a span below its
        // own window: frame 10 still gets frames 10 to 14 read.
        {"lower frame follows", 30, {}, {2, 10, 5}, {{2, 0, 10}, {1, 0, 15}, {0, 0, 15}}},
    };
    // One manager serves all the cases, so rows left from one file would show as wrong values or
    // counts in the next.
    auto rotated = Make(64);
    int utterance = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Frame> frames = RandomFrames(rng_, c.file_frames);
        std::vector<int32_t> sentences = c.sentences;
        // An empty list stands for one sentence throughout, which lets read-ahead run across all
        // the entries.
        if (sentences.empty()) sentences.assign(c.frames.size(), 1);
        SetLists(sentences, c.frames);
        OpenUtterance(*rotated, "v." + std::to_string(++utterance), frames);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const int16_t* out = nullptr;
            Io io = CountIo([&] { out = Calculate(*rotated, static_cast<int>(i)); });
            EXPECT_EQ(io.reads, c.steps[i].reads);
            EXPECT_EQ(io.skips, c.steps[i].skips);
            EXPECT_EQ(OffsetInFrames(), c.steps[i].offset);
            // last_read is a frame index and the offset a count: after frames 6 to 14 they are 14
            // and 15.
            EXPECT_EQ(rotated->last_read() + 1, c.steps[i].offset);
            EXPECT_EQ(Values(out), Reference(frames, rotation_, c.frames[i]));
        }
    }
}

TEST_F(RotatedMgrTest, MatchesThePlainComputationOverSentences) {
    auto rotated = Make(64);
    // Gaps of 0 to 14 mix repeated frames, gaps up to 9 that can share a read, and wider ones that
    // cannot.
    std::uniform_int_distribution<int> gap(0, 14);
    std::vector<std::vector<Frame>> utterances{RandomFrames(rng_, 60), RandomFrames(rng_, 37),
                                               RandomFrames(rng_, 5)};
    std::vector<int32_t> sentences, frames;
    for (int s = 0; s < 3; ++s) {
        const int count = static_cast<int>(utterances[s].size());
        // The first frame is 0 to 3, so the first window of each sentence reaches before the start
        // of the file.
        for (int f = gap(rng_) % 4; f < count; f += gap(rng_)) {
            sentences.push_back(s);
            frames.push_back(f);
        }
        // The last frame is always requested, so each sentence also ends with a window reaching
        // past the end of its file. It may repeat the entry before it.
        sentences.push_back(s);
        frames.push_back(count - 1);
    }
    // Matches the 64 given to the list buffers in SetUp.
    ASSERT_LE(frames.size(), 64u);
    SetLists(sentences, frames);
    // No sentence has number -1, so the first entry opens a file.
    int open = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int s = sentences[i];
        if (s != open) {
            OpenUtterance(*rotated, "v." + std::to_string(s), utterances[s]);
            open = s;
        }
        const int16_t* out = Calculate(*rotated, static_cast<int>(i));
        ASSERT_EQ(Values(out), Reference(utterances[s], rotation_, frames[i]))
            << "sentence " << s << " frame " << frames[i];
        // The descriptor must stand just after last_read, since the next skip or read starts from
        // there.
        ASSERT_EQ(OffsetInFrames(), rotated->last_read() + 1);
    }
}

TEST_F(RotatedMgrTest, ExtremeProductsWrapTheAccumulator) {
    // Nine products of 2^30 exceed the 32-bit range; only the low 32 bits
    // of the sum count.
    struct Case {
        int32_t eigen;
        int16_t value;
        int16_t expected;
    } cases[] = {{-32768, -32768, -32768}, {32767, -32768, -32759}, {32767, 32767, 32750}};
    // With eigen 32767 and value -32768 the sum is -9 x 2^30 + 9 x 2^15. Its low 32 bits are -2^30
    // + 9 x 2^15, and the shift by 15 gives -32768 + 9 = -32759. With 32767 twice the accumulator
    // is 2^30 - 9 x 2^16 + 9, giving 32768 - 18 = 32750.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eigen);
        // Every entry is the same and every output takes band 0, so all 50 outputs must be equal.
        Rotation rotation{std::vector<int32_t>(kOutputs * kWindow, c.eigen),
                          std::vector<int16_t>(kOutputs, 0)};
        IndexEigMgr eig;
        LoadRotation(eig, rotation, "extreme.bin");
        auto rotated = Make(16);
        // Replaces the fixture's rotation attached by Make, before any vector is computed.
        rotated->AttachSecondRotation(&eig);
        // The window around frame 1 of 3 runs past both ends, but the repeated frames hold the
        // same value, so all nine products are equal.
        const std::vector<Frame> frames(3, Frame(kBands, c.value));
        SetLists({1}, {1});
        OpenUtterance(*rotated, "v.extreme", frames);
        const std::vector<int16_t> out = Values(Calculate(*rotated, 0));
        EXPECT_EQ(out, std::vector<int16_t>(kOutputs, c.expected));
        EXPECT_EQ(out, Reference(frames, rotation, 1));
    }
}

TEST_F(RotatedMgrTest, RepeatedRequestIsServedFromTheRows) {
    auto rotated = Make(32);
    const std::vector<Frame> frames = RandomFrames(rng_, 20);
    SetLists({1, 1}, {7, 7});
    OpenUtterance(*rotated, "v.001", frames);
    const int16_t* first = Calculate(*rotated, 0);
    const std::vector<int16_t> expected = Reference(frames, rotation_, 7);
    ASSERT_EQ(Values(first), expected);
    // Another rotation does not change a vector already computed ...
    IndexEigMgr other;
    LoadRotation(other, RandomRotation(rng_), "other.bin");
    // If entry 1 were computed afresh it would now use the other rotation and differ, so the swap
    // reveals a recomputation.
    rotated->AttachSecondRotation(&other);
    const int16_t* second = nullptr;
    Io io = CountIo([&] { second = Calculate(*rotated, 1); });
    // The same address, not just equal values: both list entries name frame 7 and share its row.
    EXPECT_EQ(second, first);
    EXPECT_EQ(Values(second), expected);
    EXPECT_EQ(io.reads + io.skips, 0);
    // ... until the flags are cleared for a new file.
    OpenUtterance(*rotated, "v.001", frames);
    // The file content is unchanged, so only the newly attached rotation can make the values
    // differ.
    EXPECT_NE(Values(Calculate(*rotated, 0)), expected);
}

TEST_F(RotatedMgrTest, FileWithoutAWholeFrameIsRefused) {
    // A frame takes 24 bytes; 23 bytes are one short and must count as no frame, like the empty
    // file.
    for (int bytes : {0, 2 * kBands - 1}) {
        SCOPED_TRACE(bytes);
        auto rotated = Make(8);
        SetLists({1}, {0});
        file_.Close();
        // Written as raw text because OpenUtterance can only write whole frames.
        WriteFileText("v.short", std::string(bytes, '\x01'));
        file_.Fio_Open("v.short", "read", 1, FioMgr::kDescriptorMethod);
        rotated->ClearFlags();
        QuitCalled quit = ExpectQuit([&] { Calculate(*rotated, 0); });
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, "ERROR: Frame 0 of vector file v.short is beyond its 0 frames");
        EXPECT_EQ(rotated->frames_in_file(), 0);
    }
}

// Reading only goes forward. Frame 10 needs frames 6 to 14, so 0 to 5 are skipped and last_read is
// 14; the windows of frames 3 and 7 reach below 6 and cannot be filled any more. The other cases
// fall outside the file or outside the rows of the buffer.
TEST_F(RotatedMgrTest, RequestsThatCannotBeServedEndTheRun) {
    struct Case {
        const char* what;
        int maximum_frames;
        int file_frames;
        std::vector<int32_t> frames;  // all but the last are served
        std::string message;
    } cases[] = {
        {"frame 3 after frame 10",
         40,
         40,
         {10, 3},
         "ERROR: Reading first frame, last_read should be -1"},
        {"frame 7 after frame 10", 40, 40, {10, 7}, "ERROR: j <= last_read"},
        // Inside the longest sentence, but not in this sentence's file.
        {"frame past the end of the file",
         40,
         20,
         {25},
         "ERROR: Frame 25 of vector file v.bad is beyond its 20 frames"},
        {"frame at the file's frame count after read-ahead",
         40,
         20,
         {17, 20},
         "ERROR: Frame 20 of vector file v.bad is beyond its 20 frames"},
        {"negative frame", 40, 20, {-1}, "ERROR: Frame -1 of vector file v.bad is outside 0 to 39"},
        {"frame at maximum frames",
         40,
         60,
         {40},
         "ERROR: Frame 40 of vector file v.bad is outside 0 to 39"},
        // The read-ahead of frame 15 stops before frame 22, beyond the rows.
        {"frame beyond the rows after read-ahead",
         20,
         30,
         {15, 22},
         "ERROR: Frame 22 of vector file v.bad is outside 0 to 19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rotated = Make(c.maximum_frames);
        const std::vector<Frame> frames = RandomFrames(rng_, c.file_frames);
        SetLists(std::vector<int32_t>(c.frames.size(), 1), c.frames);
        OpenUtterance(*rotated, "v.bad", frames);
        const int last = static_cast<int>(c.frames.size()) - 1;
        // The earlier entries must be served correctly even when read-ahead meets the bad one;
        // they also bring the reader to the state in which the last request is refused.
        for (int i = 0; i < last; ++i)
            EXPECT_EQ(Values(Calculate(*rotated, i)), Reference(frames, rotation_, c.frames[i]));
        QuitCalled quit = ExpectQuit([&] { Calculate(*rotated, last); });
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, c.message);
    }
}

TEST_F(RotatedMgrTest, UnusableSecondRotationIsRefused) {
    auto base = [&] {
        SecondRotationFile file{kOutputs, kWindow, std::vector<float>(kOutputs, 1.0f),
                                std::vector<int16_t>(kOutputs, 0),
                                std::vector<float>(kOutputs * kWindow, 0.5f)};
        return file;
    };
    struct Case {
        const char* what;
        SecondRotationFile file;
        // The part of the message that follows the file name.
        std::string message;
    } cases[] = {
        {"49 eigenvectors", base(), " has 49 eigenvectors, the rotation needs 50"},
        {"length 10", base(), " has eigenvectors of 10 entries, the splice window is 9"},
        {"index past the bands", base(), " gives eigenvector 7 the band index 12, outside 0 to 11"},
        {"negative index", base(), " gives eigenvector 0 the band index -1, outside 0 to 11"},
        {"empty file", base(), " has 0 eigenvectors, the rotation needs 50"},
    };
    cases[0].file.n = 49;
    cases[1].file.m = 10;
    // The data grows to 50 x 10 entries to agree with the length, so the length itself is what
    // gets refused.
    cases[1].file.eigenvectors.resize(kOutputs * 10, 0.25f);
    // 12 is the first index past the bands, which run from 0 to 11.
    cases[2].file.indexes[7] = kBands;
    cases[3].file.indexes[0] = -1;
    // With eigenvectors of length 0 the file counts as empty: the message reports 0 eigenvectors
    // although n is still 50.
    cases[4].file.m = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSecondRotationFile("bad.bin", c.file);
        IndexEigMgr eig;
        eig.ReadEigens("bad.bin", -1, 1);
        RotatedMgr rotated;
        rotated.CreateBuffer(kOutputs, kBands, 10, kHalf);
        // The refusal comes on attaching, before a vector file or a frame is involved.
        QuitCalled quit = ExpectQuit([&] { rotated.AttachSecondRotation(&eig); });
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, "ERROR: Second rotation file bad.bin" + c.message);
    }
}

TEST_F(RotatedMgrTest, SetUpIsRequired) {
    // Built by hand instead of by Make, so read-ahead and rotated input are not switched on and
    // the vector file is not open.
    RotatedMgr rotated;
    rotated.CreateBuffer(kOutputs, kBands, 10, kHalf);
    rotated.AttachVectorFile(&file_);
    rotated.AttachSecondRotation(&eig_);
    rotated.ClearFlags();
    QuitCalled quit = ExpectQuit([&] { rotated.CalculateRotated(0, {}, {}, 0); });
    EXPECT_EQ(quit.code, 7);
    EXPECT_EQ(quit.message,
              "ERROR: RotatedMgr needs read-ahead over first-rotated vector files, an open "
              "vector file and a second rotation");
}

TEST_F(RotatedMgrTest, BufferReportAndSpliceBlockLimit) {
    struct Case {
        // A row is 50 x 2 = 100 bytes. 40960 rows make 4096000 bytes and still fit one block; one
        // more row turns the buffer partitioned.
        int32_t maximum_frames;
        int16_t kind;
        const char* report;
    } cases[] = {
        {40960, storage::kContiguous,
         "    Buffer                   40960 rotateds / 4096000 bytes / contiguous\n\n"},
        {40961, storage::kPartitioned,
         "    Buffer                   40961 rotateds / 4096100 bytes / partitioned\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum_frames);
        // The capture must start before Make, because creating the buffer writes the report.
        TrainingLogCapture log(RotatedMgrTrace.Log, 2);
        auto rotated = Make(c.maximum_frames);
        EXPECT_EQ(rotated->kind(), c.kind);
        const std::string text = log.text();
        EXPECT_EQ(text.find("Creating Rotated Buffer"), 0u);
        EXPECT_NE(text.find(c.report), std::string::npos) << text;
    }
    // The splice rows are always one block: (170658 + 8) x 12 bands x 2 bytes
    // is over BitMgr's limit.
    auto rotated = Make(170659);
    SetLists({1}, {0});
    OpenUtterance(*rotated, "v.001", RandomFrames(rng_, 3));
    // Make succeeds, as the rotated rows can be partitioned; the splice rows are only requested by
    // the first calculation. They need (170659 + 8) x 24 = 4096008 bytes, just over the 4096000
    // accepted above.
    QuitCalled quit = ExpectQuit([&] { Calculate(*rotated, 0); });
    EXPECT_EQ(quit.code, 1);
    EXPECT_EQ(quit.message, "BitMgr: Request > malloc limit - Contiguous Splices Array");
}

}  // namespace
