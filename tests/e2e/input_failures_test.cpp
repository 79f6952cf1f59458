// Runs that end on their inputs: every refusal of the input preparation and
// of the statistics pass, with its console status, return code and
// "error.log" entry.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "check_agreement.h"
#include "corpus_run.h"
#include "tempdir.h"

namespace {

using N = NodeRecord;

// Two phones of two leaves, ten frames a leaf, two unclean frames for phone 1.
void TwoPhones(TinyCorpus& c) {
    // Distids 1 and 2 belong to phone 1, distids 3 and 4 to phone 2. Messages expected below rest
    // on the counts made here: phone 1 has 10 + 10 = 20 clean frames, numbered 0 to 19, and 2
    // unclean ones; phone 2 has 20 clean frames and no unclean ones.
    const int p1 = c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    const int p2 = c.AddPhone(N::Internal(N::Leaf(3), N::Leaf(4)));
    c.CleanAround(p1, 1, 10, 800);
    c.CleanAround(p1, 2, 10, -800);
    c.Unclean(p1, TinyCorpus::Around(0, 0, 3));
    c.Unclean(p1, TinyCorpus::Around(0, 1, 3));
    c.CleanAround(p2, 3, 10, 400);
    c.CleanAround(p2, 4, 10, -400);
}

// A Unix socket: it can be examined but not opened as a file.
void MakeSocket(const std::string& path) {
    // A failed ASSERT returns from this helper alone: the failure is recorded, but the calling
    // test goes on.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the terminating zero written by strcpy fits into sun_path as well.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the entry in the file system, and closing the descriptor does not remove it, so
    // the path is still there when the program runs.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

// Drops the last record of a list file.
void Shorten(const std::string& path) {
    const std::string bytes = ReadFileText(path);
    // A record takes two bytes: a list of 20 records goes from 40 bytes to 38 and holds 19. The
    // file must have at least two bytes; with fewer, the subtraction wraps around and the file is
    // written back unchanged.
    WriteFileText(path, bytes.substr(0, bytes.size() - 2));
}

// One refusal: a corpus, an optional change to its files on disk, and the end expected of the run.
// A nullptr in either function column gives an empty std::function, which Expect tests for before
// calling.
struct Case {
    const char* name;
    std::function<void(TinyCorpus&)> build;  // the corpus, TwoPhones when none
    std::function<void(CorpusRun&)> after;   // changes after the files are written
    std::string message;
    int code;
};

// Builds a fresh corpus for the case, runs it and holds the console output and error.log to the
// same message and code. The console must match as a whole, so extra output fails the case; the
// log is searched for its entry.
void Expect(const Case& c) {
    SCOPED_TRACE(c.name);
    CorpusRun r;
    (c.build ? c.build : TwoPhones)(r.corpus);
    // Writing and running are separate steps here so that after can change the written files in
    // between.
    r.corpus.Write();
    if (c.after) c.after(r);
    RunResult result = r.run.Run();
    EXPECT_EQ(result.status, c.code);
    EXPECT_EQ(result.out, QuitOutput(c.message, c.code));
    // The closing newline makes the entry match to its end: a longer message that starts the same
    // way would not pass.
    EXPECT_NE(r.run.Read("error.log").find("Error Condition          " + c.message + "\n"),
              std::string::npos);
    ExpectCheckAgrees(r.run, c.code, c.message);
}

TEST(InputFailures, PreparationRefusals) {
    // Returns a build function that sets one option on the usual two phones, so nothing else
    // differs from a good corpus. The inner lambda captures by value because it runs after option
    // has returned; the pointers it copies are to string literals, which outlive it.
    const auto option = [](const char* key, const char* value) {
        return [=](TinyCorpus& c) {
            TwoPhones(c);
            c.options[key] = value;
        };
    };
    const Case cases[] = {
        {"phone stanza file", option("-f", "none.stz"), nullptr,
         "ERROR: Can't open stanza file none.stz", 9},
        {"no vector file", option("-v", "novec"), nullptr, "Input vector files were not found", 11},
        {"no alignment file", option("-a", "noalign"), nullptr,
         "Input alignment files were not found", 11},
        {"Euclidean clustering", option("-M", "E-D"), nullptr,
         "ERROR: Ramulex must start with Diagonal clustering", 2},
        {"full Gaussian clustering", option("-M", "G-D"), nullptr,
         "ERROR: Ramulex must start with Diagonal clustering", 2},
        {"FLP map missing", option("-m", "none.map"), nullptr, "ERROR: can't stat file none.map",
         9},
        {"FLP map that cannot be opened", option("-m", "sock.map"),
         [](CorpusRun& r) { MakeSocket(r.corpus.path("sock.map")); },
         "ERROR: can't open file sock.map", 9},
        {"prior file missing", option("-i", "none.bin"), nullptr,
         "ERROR: Can't open prior file none.bin", 11},
        {"no -i names the file NA",
         [](TinyCorpus& c) {
             TwoPhones(c);
             // The option is removed rather than set to "NA": the expected message shows the name
             // the program falls back to.
             c.options.erase("-i");
         },
         nullptr, "ERROR: Can't open prior file NA", 11},
        {"prior file of fewer phones",
         [](TinyCorpus& c) {
             TwoPhones(c);
             // One prior is left for two phones. The file still opens, so the refusal comes from
             // reading it, with a different message from the missing file above.
             c.priors.pop_back();
         },
         nullptr, "ERROR: Can't read prior file priors.bin", 11},
        {"forest file missing", option("-t", "none.bin"), nullptr,
         "ERROR: Can't open flp tree file none.bin", 11},
    };
    for (const Case& c : cases) Expect(c);
}

// A directory can be examined and opened, but yields no record.
TEST(InputFailures, FlpMapShorterThanItsSize) {
    CorpusRun r;
    TwoPhones(r.corpus);
    r.corpus.options["-m"] = "mapdir";
    r.corpus.Write();
    std::filesystem::create_directory(r.run.path("mapdir"));
    // Some file systems derive a directory's size from its entries, so a few files make it large
    // enough for the test.
    for (int i = 0; i < 8; ++i) WriteFileText(r.run.path("mapdir/file" + std::to_string(i)), "x");
    struct stat status {};
    ASSERT_EQ(stat(r.run.path("mapdir").c_str(), &status), 0);
    // Without a sufficient reported size, the run would not reach the mismatch between size and
    // records read that this test is about.
    if (status.st_size < 6) GTEST_SKIP() << "this file system gives directories no size";
    RunResult result = r.run.Run();
    EXPECT_EQ(result.status, 9);
    EXPECT_EQ(result.out,
              QuitOutput("ERROR: Size of FLP map does match what was read in mapdir", 9));
    ExpectCheckAgrees(r.run, 9, "ERROR: Size of FLP map does match what was read in mapdir");
}

TEST(InputFailures, StatisticsPassRefusals) {
    // Adds one clean frame with the given distid to phone 1. It follows frames 0 to 19, which are
    // good, so a refusal that names a frame names 20. The distid decides which check stops the
    // run: 9 lies beyond the map, 3 belongs to phone 2.
    const auto plus_frame = [](uint16_t distid) {
        return [=](TinyCorpus& c) {
            TwoPhones(c);
            c.Clean(1, distid, TinyCorpus::Around(0, 0, 3));  // clean frame 20 of phone 1
        };
    };
    const Case cases[] = {
        {"damaged forest",
         [](TinyCorpus& c) {
             TwoPhones(c);
             c.slots = 1;  // tree 1 lies outside the slots
         },
         nullptr, "ERROR: Unable to read forest", 11},
        {"phone without a tree",
         [](TinyCorpus& c) {
             const int p1 = c.AddPhone(std::nullopt);
             const int p2 = c.AddPhone(N::Internal(N::Leaf(3), N::Leaf(4)));
             // No leaf in this corpus carries distid 1, so its map entry is set by hand. The
             // frames then agree with the map, and the missing tree is what remains to stop the
             // run.
             c.flp_phone[1] = p1;
             c.CleanAround(p1, 1, 5, 100);
             c.CleanAround(p2, 3, 5, 100);
         },
         nullptr, "ERROR: Tree 1 is empty", 7},
        {"distid beyond the FLP map", plus_frame(9), nullptr,
         "ERROR: Phone 1, frame 20 has tdist=9", 7},
        {"distid 0", plus_frame(0), nullptr,
         "ERROR: Prune needs to move XX and D$ vectors, but improper alignment file", 10},
        {"distid of another phone", plus_frame(3), nullptr,
         "ERROR: Processing phone 1, but alignment says its phone 2", 7},
        {"distid of the phone without a leaf",
         [](TinyCorpus& c) {
             TwoPhones(c);
             // Distid 5 is given to phone 1 in the map, while the leaves carry 1 to 4. The added
             // frame therefore passes as phone 1's own and fails at the search for its leaf.
             c.flp_phone[5] = 1;
             c.Clean(1, 5, TinyCorpus::Around(0, 0, 3));
         },
         nullptr, "ERROR: Distid 5 doesn't have a leaf", 7},
        // Tree 1 is read on the way to phone 2, whose map entry claims a
        // distid that only tree 1 carries: its frames would leave phone 2's
        // statistics.
        {"distid whose leaf is in another phone's tree",
         [](TinyCorpus& c) {
             c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
             const int p2 = c.AddPhone(N::Internal(N::Leaf(3), N::Leaf(4)));
             // The frames of distid 2 below are listed under phone 2, and with this entry the map
             // agrees. Phone 2's own tree has leaves 3 and 4, so distid 2 must be refused even
             // though a leaf for it exists in tree 1.
             c.flp_phone[2] = p2;
             c.CleanAround(p2, 3, 5, 100);
             c.CleanAround(p2, 2, 5, 200);
         },
         nullptr, "ERROR: Distid 2 doesn't have a leaf", 7},
        {"clean frame list shorter than the clean sentence list", nullptr,
         [](CorpusRun& r) { Shorten(r.corpus.Member("cfrm", 1)); },
         "ERROR: 20 elements requested from cfrm/tiny.001, but the file holds 19", 7},
        {"unclean frame list shorter than the unclean sentence list", nullptr,
         [](CorpusRun& r) { Shorten(r.corpus.Member("ufrm", 1)); },
         "ERROR: 2 elements requested from ufrm/tiny.001, but the file holds 1", 7},
        {"tree with a one-child node",
         [](TinyCorpus& c) {
             N odd;
             // The root keeps its two children; the bad count sits one level down, so the check
             // has to reach beyond the root to find it.
             odd.child_count = 1;
             const int p1 = c.AddPhone(N::Internal(N::Leaf(1), odd));
             c.CleanAround(p1, 1, 5, 100);
         },
         nullptr, "ERROR: Tree 1 has a node with child count 1", 7},
    };
    for (const Case& c : cases) Expect(c);
}

// A processed phone needs a prior in (0, 1]; a skipped phone's value is
// never used.
TEST(InputFailures, PriorsThatAreNotProbabilities) {
    // A prior and the text the program prints for it in its message.
    struct Value {
        float prior;
        const char* shown;
    };
    // Zero is the excluded lower bound; the others lie below the range, above it, or outside any
    // order. NaN compares false with every number, so a check that merely looked for values too
    // small or too large would let it through.
    const Value values[] = {{0.0f, "0"},
                            {-0.1f, "-0.1"},
                            {1.5f, "1.5"},
                            {std::numeric_limits<float>::quiet_NaN(), "nan"},
                            {std::numeric_limits<float>::infinity(), "inf"}};
    for (const Value& v : values) {
        // One thread and four must end alike: the same message, and the same means files present
        // and absent. Each pass builds new corpora, so no output of an earlier pass can satisfy
        // these checks.
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(v.shown) + " on threads " + threads);
            CorpusRun processed;
            TwoPhones(processed.corpus);
            // Priors are indexed from 0 and phones from 1: entry 1 is the prior of phone 2, as the
            // message says.
            processed.corpus.priors[1] = v.prior;
            processed.run.SetEnv("RAMULEX_THREADS", threads);
            const std::string message = "ERROR: Prior " + std::string(v.shown) +
                                        " of phone 2 in priors.bin is not a probability";
            RunResult result = processed.Run();
            EXPECT_EQ(result.status, 11);
            EXPECT_EQ(result.out, QuitOutput(message, 11));
            // Phone 1 comes before the bad prior, so its means are written; phone 2 must leave no
            // file, on several threads too.
            EXPECT_TRUE(FileExists(processed.corpus.Member("means", 1)));
            EXPECT_FALSE(FileExists(processed.corpus.Member("means", 2)));
            ExpectCheckAgrees(processed.run, 11, message);

            CorpusRun skipped;
            TwoPhones(skipped.corpus);
            skipped.corpus.AddPhone(N::Internal(N::Leaf(5), N::Leaf(6)));  // no frames: skipped
            // Set after the third phone is added, since entry 2 belongs to that phone. The same
            // bad value must now do no harm: the run ends with 0 and phone 2's means exist.
            skipped.corpus.priors[2] = v.prior;
            skipped.run.SetEnv("RAMULEX_THREADS", threads);
            result = skipped.Run();
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_TRUE(FileExists(skipped.corpus.Member("means", 2)));
            // ramulex-check has to accept the unused prior as well, or it would reject inputs that
            // the program runs on.
            EXPECT_EQ(skipped.run.Check().status, 0);
        }
    }
}

}  // namespace
