// Whole runs whose phones are large enough for their frames to be read in
// parts by idle threads, with unclean frames in the sentences of their clean
// frames and in sentences of their own, on 1, 2 and 7 threads: the same
// bytes (console, standard error, training log, "error.log", outputs, exit
// status) whatever the number of threads, with faults in the clean lists,
// in the unclean lists and in the vector files that a part or an early read
// of unclean frames meets before the phone's own walk would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "harness.h"
#include "member_names.h"
#include "run_bytes.h"
#include "sequence_files.h"

namespace {

namespace fs = std::filesystem;
namespace cp = corpus_paths;

constexpr int kThreadCounts[] = {2, 7};
constexpr int kSingular =
    2;  // every frame of it is the same: thrown away before its unclean frames

// Three phones of about 12,000 frames, of which phone 2 is thrown away as
// singular after its statistics.
Corpus LargePhones() {
    CorpusOptions o;
    o.phones = 3;
    o.sentences = 90;
    o.frames = 400;
    o.leaves = 4;
    o.unclean = 0.15;
    o.iterations = 3;
    Corpus c = BuildCorpus(o);
    const Frame same = c.sentences[0].frames[0];
    for (size_t i = 0; i < c.flp.size(); ++i)
        if (c.flp[i].phone == kSingular) SetClusterFrames(c, static_cast<uint16_t>(i + 1), same);
    return c;
}

enum class Fault {
    kNone,
    kLateDistidZero,        // a clean frame of phone 1 near its end has distid 0
    kShortVectorFile,       // a late sentence's file ends half way: clean frames beyond it
    kUncleanBeyondFile,     // a file ends before the last frame of its sentence, an unclean one
    kShortUncleanList,      // phone 1's unclean frame list holds half its entries
    kSingularShortUnclean,  // the same for the phone thrown away: no fault to report
};

// The sentence whose last listed frame is an unclean frame of phone 3, and
// that frame; -1 when there is none.
std::pair<int, int> LastFrameUnclean(const Corpus& c) {
    for (int s = static_cast<int>(c.sentences.size()) - 1; s >= 0; --s) {
        const std::vector<FrameLabel>& labels = c.sentences[static_cast<size_t>(s)].labels;
        for (int f = static_cast<int>(labels.size()) - 1; f >= 0; --f) {
            const FrameLabel& label = labels[static_cast<size_t>(f)];
            if (label.phone == 0) continue;
            if (label.phone == 3 && !label.clean) return {s, f};
            break;
        }
    }
    return {-1, -1};
}

RunBytes RunOn(Corpus corpus, Fault fault, int threads) {
    ProgramRun run;
    if (fault == Fault::kLateDistidZero) {
        int seen = 0;
        for (auto s = corpus.sentences.rbegin(); s != corpus.sentences.rend() && seen < 3; ++s)
            for (auto l = s->labels.rbegin(); l != s->labels.rend() && seen < 3; ++l)
                if (l->phone == 1 && l->clean && ++seen == 3) l->distid = 0;
    }
    WriteCorpus(run.dir(), corpus);
    const std::string corpus_name = corpus.options.corpus;
    const auto member = [&](const char* folder, int number) {
        return run.path(MemberName(folder, corpus_name, number));
    };
    const auto halve = [](const std::string& path) {
        fs::resize_file(path, fs::file_size(path) / 4 * 2);
    };
    const int frame_bytes = 2 * corpus.options.bands;
    switch (fault) {
        case Fault::kNone:
        case Fault::kLateDistidZero:
            break;
        case Fault::kShortVectorFile:
            fs::resize_file(member(cp::kVectors, 80), frame_bytes * corpus.options.frames / 2);
            break;
        case Fault::kUncleanBeyondFile: {
            const auto [s, f] = LastFrameUnclean(corpus);
            EXPECT_GE(s, 0);
            fs::resize_file(member(cp::kVectors, s + corpus.options.first_sentence),
                            frame_bytes * f);
            break;
        }
        case Fault::kShortUncleanList:
            halve(member(cp::kUncleanFrms, 1));
            break;
        case Fault::kSingularShortUnclean:
            halve(member(cp::kUncleanFrms, kSingular));
            break;
    }
    return RunAndCollect(run, threads, corpus.options.version);
}

TEST(ReadingParts, FaultsMetEarlyAreReportedWhereOneThreadMeetsThem) {
    const Corpus corpus = LargePhones();
    const auto [sentence, frame] = LastFrameUnclean(corpus);
    ASSERT_GE(sentence, 0);
    const std::string beyond =
        "ERROR: Frame " + std::to_string(frame) + " of vector file " +
        MemberName(cp::kVectors, corpus.options.corpus, sentence + corpus.options.first_sentence) +
        " is beyond its " + std::to_string(frame) + " frames -- RC = 7";
    const struct Case {
        Fault fault;
        int status;
        std::string
            message;  // on the console of the run on one thread; none for a run that ends well
    } cases[] = {
        {Fault::kNone, 0, ""},
        {Fault::kLateDistidZero, 10, "improper alignment file -- RC = 10"},
        {Fault::kShortVectorFile, 7,
         "of vector file vectors/synth.080 is beyond its 200 frames -- RC = 7"},
        {Fault::kUncleanBeyondFile, 7, beyond},
        {Fault::kShortUncleanList, 7, "elements requested from uncleanfrm/synth.001, but the file"},
        {Fault::kSingularShortUnclean, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        const RunBytes single = RunOn(corpus, c.fault, 1);
        EXPECT_EQ(single.status, c.status) << single.out << single.err;
        if (c.status != 0) {
            EXPECT_NE(single.out.find(c.message), std::string::npos) << single.out;
        } else {
            // Phones 1 and 3 were trained, and phone 2 thrown away.
            for (int phone : {1, 3})
                EXPECT_EQ(
                    single.outputs.count(MemberName(cp::kMeans, corpus.options.corpus, phone)), 1u)
                    << phone;
            EXPECT_EQ(
                single.outputs.count(MemberName(cp::kMeans, corpus.options.corpus, kSingular)), 0u);
        }
        for (int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            ExpectSameBytes(single, RunOn(corpus, c.fault, threads));
        }
    }
}

}  // namespace
