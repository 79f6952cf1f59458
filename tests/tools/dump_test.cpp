// ramulex-dump on the files of a generated corpus, in-process: every kind
// shows the generator's own values (the kind taken from the run folder's
// options), a length the format cannot have and a value out of range end
// with status 1 and the reason, --dot is Graphviz that dot draws, and
// --rotated writes the phone's rotated vectors as .npy.
#include "dump.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "corpus.h"
#include "covariance_files.h"
#include "flp_map_files.h"
#include "le_coding.h"
#include "means_files.h"
#include "member_names.h"
#include "shell_command.h"
#include "stanza_scrambler.h"
#include "tempdir.h"

namespace fs = std::filesystem;
namespace cp = corpus_paths;

namespace {

constexpr int kPhones = 3;

// status starts at -1, a value that no expectation here accepts, so a result that was never filled
// in cannot pass for success.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the dump in the test's own process with string streams in place of the console. Without a
// kind the dump has to work it out from the run folder that holds the file.
Result Dump(const std::string& file, std::optional<DumpKind> kind = std::nullopt,
            DumpOptions options = {}) {
    DumpRequest request;
    request.file = file;
    request.kind = kind;
    request.options = options;
    std::ostringstream out, err;
    Result r;
    r.status = RunDump(request, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The numbers after the colon of every line that starts with lead, one row
// per line ("prototype 3: 1 2 3" -> {1, 2, 3}); commas are skipped.
std::vector<std::vector<double>> Rows(const std::string& text, const std::string& lead) {
    // A line that matches gives a row even when it holds no number, so the count of rows always
    // equals the count of matching lines and a line that lost its values shows up in the
    // comparison.
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests only the start of the line, so lead found further along does
        // not count.
        if (line.rfind(lead, 0) != 0) continue;
        // Without a colon find gives npos, and adding 1 wraps to 0, so the whole line is then read
        // for numbers.
        std::string values = line.substr(line.find(':') + 1);
        for (char& ch : values)
            if (ch == ',') ch = ' ';
        std::istringstream in(values);
        std::vector<double> row;
        for (std::string word; in >> word;) {
            char* end = nullptr;
            // Every value shown is a float32 or a 16-bit number.
            const double v = std::strtof(word.c_str(), &end);
            // A word counts only if strtof used all of it. Words of text between the values are
            // dropped, and so is a number with letters attached.
            if (*end == '\0') row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

// Both 16-bit integers and floats convert to double without loss, so the rows can be compared for
// equality and not just for closeness.
template <class T>
std::vector<double> AsDoubles(const std::vector<T>& values) {
    return {values.begin(), values.end()};
}

// The five lists of phone, as the generator writes them.
struct Lists {
    std::vector<double> alignment, clean_snts, clean_frms, unclean_snts, unclean_frms;
};

// Derives the lists from the labels alone, without reading any file the generator wrote. Sentence
// and frame numbers count from 0, and walking sentences first and frames second gives the order
// the lists must have.
Lists ListsOf(const Corpus& c, int phone) {
    Lists l;
    for (size_t s = 0; s < c.sentences.size(); ++s)
        for (size_t f = 0; f < c.sentences[s].labels.size(); ++f) {
            const FrameLabel& label = c.sentences[s].labels[f];
            if (label.phone != phone) continue;
            // Only clean frames have an alignment entry. The clean lists therefore stay in step,
            // entry for entry, while an unclean frame adds just its sentence and frame.
            if (label.clean) {
                l.alignment.push_back(label.distid);
                l.clean_snts.push_back(static_cast<double>(s));
                l.clean_frms.push_back(static_cast<double>(f));
            } else {
                l.unclean_snts.push_back(static_cast<double>(s));
                l.unclean_frms.push_back(static_cast<double>(f));
            }
        }
    return l;
}

// Writes the tree as the dump should print it, parents before children and two spaces per level. A
// node without children is a leaf and shows its distid.
void PutOutline(std::string& out, const NodeRecord& node, int level) {
    const std::string indent(2 * level, ' ');
    if (node.children.empty()) {
        out += indent + "leaf " + std::to_string(node.distid) + "\n";
        return;
    }
    out += indent + "node\n";
    for (const NodeRecord& child : node.children) PutOutline(out, child, level + 1);
}

// Every value follows from its place: prototype 2, component 10 is 2000 - 370 = 1630. Calling this
// again gives the same means, so a test needs no copy of what was written.
std::vector<std::vector<int16_t>> SomeMeans(int count) {
    std::vector<std::vector<int16_t>> protos(count);
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 50; ++b) protos[i].push_back(static_cast<int16_t>(i * 1000 - b * 37));
    return protos;
}

// entries is 50 for diagonal rows and 1275 for full ones, the 50 x 51 / 2 values of a packed
// triangle. The priors are 0.125, 0.25, 0.375 and so on, which stays within (0, 1] for up to eight
// prototypes.
CovarianceFile SomeCovariances(int count, int entries) {
    CovarianceFile f;
    for (int i = 0; i < count; ++i) {
        std::vector<float> row;
        for (int e = 0; e < entries; ++e) row.push_back(0.25f + 0.001f * e + i);
        f.rows.push_back(row);
        f.factors.push_back(700.5f + i);
        f.priors.push_back(0.125f * (i + 1));
    }
    return f;
}

// One corpus serves the whole suite, since building it for each test would be wasted work. The
// tests must leave its folder unchanged, and those that need a damaged or edited file work on a
// copy or in a folder of their own.
class DumpTest : public ::testing::Test {
  protected:
    // Phone 1 also gets means and covariances, made up by SomeMeans and SomeCovariances with three
    // prototypes each. Three is within the run's limit of four clusters, and equal counts let the
    // covariance file be read with the means beside it.
    static void SetUpTestSuite() {
        CorpusOptions o;
        o.phones = kPhones;
        o.sentences = 12;
        o.frames = 80;
        o.leaves = 4;
        o.unclean = 0.2;
        corpus_ = new Corpus(BuildCorpus(o));
        dir_ = new TempDir;
        summary_ = new CorpusSummary(WriteCorpus(dir_->path(), *corpus_));
        WriteFileText(Member(cp::kMeans, 1), EncodeMeans(SomeMeans(3)));
        WriteFileText(Member(cp::kCovars, 1), EncodeCovariances(SomeCovariances(3, 50)));
    }
    // The objects are held by static pointers, so they must be deleted here. Deleting them is also
    // what ends the life of the temporary folder object.
    static void TearDownTestSuite() {
        delete summary_;
        delete dir_;
        delete corpus_;
    }

    static std::string File(const std::string& name) { return dir_->file(name); }
    // The number in the name counts from 1, both for phones and for the sentences of this corpus.
    static std::string Member(const char* folder, int number) {
        return MemberName(dir_->file(folder), corpus_->options.corpus, number);
    }

    static Corpus* corpus_;
    static TempDir* dir_;
    static CorpusSummary* summary_;
};

Corpus* DumpTest::corpus_ = nullptr;
TempDir* DumpTest::dir_ = nullptr;
CorpusSummary* DumpTest::summary_ = nullptr;

// No kind is passed for any file, so a row that matches proves two things: the kind was found from
// the run's options, and the values were decoded correctly.
TEST_F(DumpTest, EveryKindShowsTheGeneratorsValues) {
    const Corpus& c = *corpus_;
    const Lists lists = ListsOf(c, 2);
    // One file may appear in several cases with different leads, for instance once for the heads
    // of its records and once for their entries.
    struct Case {
        std::string file;
        std::string lead;  // the lines that hold the values
        std::vector<std::vector<double>> rows;
    };
    std::vector<Case> cases;
    {
        Case flp{File(cp::kFlpMap), "distid ", {}};
        for (const FlpRecord& r : c.flp)
            flp.rows.push_back({double(r.phone), double(r.second), double(r.third)});
        cases.push_back(flp);
    }
    {
        Case priors{File(cp::kPriors), "phone ", {}};
        // The priors are shares of all listed frames. They are divided in double and then cut to
        // float, because the file holds a float32 and the rows must be equal, not close.
        int64_t total = 0;
        for (const PhoneCounts& p : summary_->phones) total += p.clean + p.unclean;
        for (const PhoneCounts& p : summary_->phones)
            priors.rows.push_back(
                {static_cast<float>(static_cast<double>(p.clean + p.unclean) / total)});
        cases.push_back(priors);
    }
    {
        Case vectors{Member(cp::kVectors, 2), "frame ", {}};
        // Member 2 is the second sentence, which has index 1 in the corpus.
        for (const Frame& f : c.sentences[1].frames) vectors.rows.push_back(AsDoubles(f));
        cases.push_back(vectors);
    }
    // Each list entry is printed on a line of its own, so every expected row holds a single
    // number. The same holds for the four lists that follow.
    cases.push_back({Member(cp::kAlignments, 2), "entry ", {}});
    for (double v : lists.alignment) cases.back().rows.push_back({v});
    cases.push_back({Member(cp::kCleanSnts, 2), "entry ", {}});
    for (double v : lists.clean_snts) cases.back().rows.push_back({v});
    cases.push_back({Member(cp::kCleanFrms, 2), "entry ", {}});
    for (double v : lists.clean_frms) cases.back().rows.push_back({v});
    cases.push_back({Member(cp::kUncleanSnts, 2), "entry ", {}});
    for (double v : lists.unclean_snts) cases.back().rows.push_back({v});
    cases.push_back({Member(cp::kUncleanFrms, 2), "entry ", {}});
    for (double v : lists.unclean_frms) cases.back().rows.push_back({v});
    {
        const SecondRotationFile& r = c.second_rotation;
        Case heads{File(cp::kSecondRotation), "eigenvector ", {}};
        Case entries{File(cp::kSecondRotation), "  entries:", {}};
        // The eigenvectors lie one after the other, so number j takes entries j * m up to but not
        // including (j + 1) * m. Its index and eigenvalue are on the head line and its entries on
        // a line of their own.
        for (int j = 0; j < r.n; ++j) {
            heads.rows.push_back({double(r.indexes[j]), r.eigenvalues[j]});
            entries.rows.push_back(AsDoubles(std::vector<float>(
                r.eigenvectors.begin() + j * r.m, r.eigenvectors.begin() + (j + 1) * r.m)));
        }
        cases.push_back(heads);
        cases.push_back(entries);
    }
    {
        const FirstRotationFile& r = c.first_rotation;
        Case values{File(cp::kFirstRotation), "eigenvalues:", {AsDoubles(r.eigenvalues)}};
        Case rows{File(cp::kFirstRotation), "row ", {}};
        // The first rotation is square, so n is both the number of rows and the length of each.
        for (int i = 0; i < r.n; ++i)
            rows.rows.push_back(AsDoubles(std::vector<float>(
                r.eigenvectors.begin() + i * r.n, r.eigenvectors.begin() + (i + 1) * r.n)));
        cases.push_back(values);
        cases.push_back(rows);
    }
    {
        Case means{Member(cp::kMeans, 1), "prototype ", {}};
        for (const auto& p : SomeMeans(3)) means.rows.push_back(AsDoubles(p));
        cases.push_back(means);
        const CovarianceFile f = SomeCovariances(3, 50);
        Case heads{Member(cp::kCovars, 1), "prototype ", {}};
        Case rows{Member(cp::kCovars, 1), "  row:", {}};
        for (size_t i = 0; i < f.rows.size(); ++i) {
            heads.rows.push_back({f.factors[i], f.priors[i]});
            rows.rows.push_back(AsDoubles(f.rows[i]));
        }
        cases.push_back(heads);
        cases.push_back(rows);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file + " " + k.lead);
        const Result r = Dump(k.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Comparing whole tables also catches a row too many, a row missing or rows in another
        // order.
        EXPECT_EQ(Rows(r.out, k.lead), k.rows);
    }
}

TEST_F(DumpTest, TreesStanzasAndOptionsShowTheGeneratorsFiles) {
    const Corpus& c = *corpus_;
    // The forest has one slot more than it has trees, because trees are placed by phone numbers
    // that start at 1.
    std::string forest = "forest " + File(cp::kForest) + ": " + std::to_string(kPhones + 1) +
                         " slots, " + std::to_string(kPhones) + " trees\n";
    for (const TreeRecord& t : c.trees) {
        forest += "tree " + std::to_string(t.index) + ": " + std::to_string(c.options.leaves) +
                  " leaves, depth ";
        std::string outline;
        PutOutline(outline, t.root, 1);
        // The depth is read off the outline: the root is written at level 1 with two spaces, so
        // the widest indent divided by 2 is the number of levels with the root included.
        int depth = 0;
        // The stream holds its own copy of the text, so outline can be reused as the line buffer
        // while the loop runs.
        for (std::istringstream in(outline); std::getline(in, outline);)
            depth = std::max(depth, static_cast<int>(outline.find_first_not_of(' ') / 2));
        forest += std::to_string(depth) + "\n";
        PutOutline(forest, t.root, 1);
    }
    EXPECT_EQ(Dump(File(cp::kForest)).out, forest);

    // By default the file is shown as a list of phones. Asking for the stanza kind shows the same
    // file as plain stanzas, with three tags for each of three phones making the 9 tag lines.
    std::string phones = "phones " + File(cp::kPhones) + ": 3 phones\n";
    std::string stanzas =
        "stanza file " + File(cp::kPhones) + " (plain): 3 stanzas, 9 tag lines, 0 comment lines\n";
    for (int p = 1; p <= kPhones; ++p) {
        const std::string n = std::to_string(p);
        phones += "phone " + n + ": ph" + n + ", Phonetic\n";
        stanzas +=
            "Phone" + n + ":\n  Name = ph" + n + "\n  Number = " + n + "\n  Shape = Phonetic\n";
    }
    EXPECT_EQ(Dump(File(cp::kPhones)).out, phones);
    EXPECT_EQ(Dump(File(cp::kPhones), DumpKind::kStanza).out, stanzas);
    // A scrambled copy reads as the same stanzas.
    TempDir loose;
    std::string scrambled;
    ASSERT_TRUE(ScrambleStanzaImage(ReadFileText(File(cp::kPhones)), scrambled));
    WriteFileText(loose.file("phones.stz"), scrambled);
    std::string expected = stanzas;
    // Only the head line differs for the scrambled copy, by its path and state. The 8 is the
    // length of " (plain)", so the cut ends just after it.
    expected.replace(0, expected.find(" (plain)") + 8,
                     "stanza file " + loose.file("phones.stz") + " (scrambled)");
    EXPECT_EQ(Dump(loose.file("phones.stz"), DumpKind::kStanza).out, expected);

    // Comments before, inside and after the stanzas, as written.
    const std::string speaker =
        "# speakers\nSpeaker:\n  Rotated Vector Path = /data/vec\n\t# a note\n  Gender = f\n\n# "
        "end\n";
    WriteFileText(loose.file("speaker.stz"), speaker);
    // The output is tidied and not copied byte for byte: the tab before the inner comment becomes
    // two spaces and the empty line disappears. The head line counts 1 comment line although three
    // comments are printed.
    EXPECT_EQ(Dump(loose.file("speaker.stz"), DumpKind::kStanza).out,
              "stanza file " + loose.file("speaker.stz") +
                  " (plain): 1 stanzas, 2 tag lines, 1 comment lines\n# speakers\nSpeaker:\n"
                  "  Rotated Vector Path = /data/vec\n  # a note\n  Gender = f\n# end\n");

    // Every line of train.dat, as the option it sets.
    const Result options = Dump(File(cp::kTrainDat));
    ASSERT_EQ(options.status, 0) << options.err;
    std::istringstream lines(TrainDatText(c.options));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string shown =
            ": " + line.substr(2) + " (train.dat line " + std::to_string(number) + ")\n";
        EXPECT_NE(options.out.find("\n" + line.substr(0, 2) + " "), std::string::npos) << line;
        EXPECT_NE(options.out.find(shown), std::string::npos) << line;
    }
}

TEST_F(DumpTest, SummariesGiveCountsRangesAndTheShapeOfFullRows) {
    TempDir loose;
    // Two full rows: the identity (positive definite) and one with a zero pivot.
    CovarianceFile full = SomeCovariances(2, 1275);
    // Entry (r, col) of the packed lower triangle is at r(r + 1) / 2 + col: (1, 1) is entry 2 and
    // (49, 49) is entry 1274, the last.
    for (int r = 0; r < 50; ++r)
        for (int col = 0; col <= r; ++col) {
            full.rows[0][r * (r + 1) / 2 + col] = r == col ? 1.0f : 0.0f;
            // With 1 on the diagonal and 2 everywhere else, the leading 2 x 2 block has the
            // determinant 1 - 4 = -3, so the matrix cannot be positive definite.
            full.rows[1][r * (r + 1) / 2 + col] = r == col ? 1.0f : 2.0f;
        }
    full.priors[1] = std::nanf("");
    WriteFileText(loose.file("full.cov"), EncodeCovariances(full));
    DumpOptions summary;
    summary.summary = true;
    const Result r = Dump(loose.file("full.cov"), DumpKind::kCovariances, summary);
    // The length alone settles the shape here: 2 x (1275 + 2) x 4 is 10216 bytes, which is not a
    // multiple of the 208 bytes that a diagonal prototype takes.
    EXPECT_NE(r.out.find("2 prototypes (from the file's length), full, 1275 values per row"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("rows: 2550 values, 0 to 2\n"), std::string::npos) << r.out;
    // The NaN is counted apart and kept out of the range, so only 0.125 is left as both smallest
    // and largest value.
    EXPECT_NE(r.out.find("priors: 2 values, 0.125 to 0.125, 1 NaN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("prototype 0: positive definite\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("prototype 1: not positive definite\n"), std::string::npos) << r.out;
    // The summary is printed in full although a prior is out of range. The status and the line in
    // err report that separately.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ramulex-dump: " + loose.file("full.cov") +
                         ": prototype 1: the prior, not in (0, 1], is nan\n");

    const Result align = Dump(Member(cp::kAlignments, 1), std::nullopt, summary);
    const Lists lists = ListsOf(*corpus_, 1);
    EXPECT_NE(align.out.find(std::to_string(lists.alignment.size()) + " entries of phone 1"),
              std::string::npos);
    // An alignment holds clean frames only, so each distid must appear with its clean count and
    // not with its total.
    for (const PlantedCluster& cluster : summary_->clusters) {
        if (cluster.phone != 1) continue;
        EXPECT_NE(align.out.find("distid " + std::to_string(cluster.distid) + ": " +
                                 std::to_string(cluster.clean) + " frames\n"),
                  std::string::npos)
            << align.out;
    }
}

TEST_F(DumpTest, TheCovarianceCountComesFromTheMeansBesideOrTheOption) {
    TempDir loose;
    // Three prototypes of 50 and 1277 x 4 bytes... a length that only --prototypes settles.
    CovarianceFile three = SomeCovariances(3, 50);
    WriteFileText(loose.file("c.cov"), EncodeCovariances(three));
    // The means file of phone 1 takes 300 bytes, which is three prototypes of 100, and this count
    // decides how the covariance file is read.
    EXPECT_NE(
        Dump(Member(cp::kCovars, 1)).out.find("3 prototypes (from the means file means/synth.001)"),
        std::string::npos);
    // Three diagonal prototypes take 3 x 52 x 4 = 624 bytes. Split in two that is 78 floats each,
    // which fits neither the 52 of a diagonal prototype nor the 1277 of a full one.
    DumpOptions two;
    two.prototypes = 2;
    const Result wrong = Dump(loose.file("c.cov"), DumpKind::kCovariances, two);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("624 bytes is not 2 prototypes (from --prototypes)"),
              std::string::npos)
        << wrong.err;
    // The length fits 1277 diagonal prototypes of 52 floats as well as 52 full ones of 1277, and
    // no means file lies beside it to decide.
    const std::string both = std::string(1277 * 52 * 4, '\0');
    WriteFileText(loose.file("both.cov"), both);
    const Result unsure = Dump(loose.file("both.cov"), DumpKind::kCovariances);
    // Status 2 says that the request leaves something open which the caller must supply. Status 1
    // is for a file whose length or values do not fit.
    EXPECT_EQ(unsure.status, 2);
    EXPECT_NE(unsure.err.find("fit both diagonal and full rows; give --prototypes"),
              std::string::npos);
}

TEST_F(DumpTest, TheKindMustBeKnown) {
    TempDir loose;
    // The folder holds no train.dat, so nothing can tell what the 12 bytes are. With the kind
    // given, the same file is read without complaint.
    WriteFileText(loose.file("x.bin"), EncodeFlpMap({{1, 0, 0}, {1, 0, 0}}));
    const Result r = Dump(loose.file("x.bin"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no option of a run names it: give --kind"), std::string::npos) << r.err;
    EXPECT_EQ(Dump(loose.file("x.bin"), DumpKind::kFlpMap).status, 0);
    DumpOptions tree;
    tree.phone = 1;
    // A phone cannot be chosen in an FLP map, and the request is refused rather than the option
    // ignored.
    EXPECT_EQ(Dump(loose.file("x.bin"), DumpKind::kFlpMap, tree).status, 2);

    // Two options of the run name one folder for two kinds of list.
    TempDir copy;
    fs::copy(dir_->path(), copy.path(), fs::copy_options::recursive);
    std::string train = ReadFileText(copy.file(cp::kTrainDat));
    // The old and the new option are both 10 characters long. Afterwards the clean sentences and
    // the clean frames name the folder cleansnt, so a file in it could be either list.
    train.replace(train.find("-ocleanfrm"), 10, "-ocleansnt");
    WriteFileText(copy.file(cp::kTrainDat), train);
    const Result both = Dump(copy.file("cleansnt/synth.001"));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("the run names it as sentences or frames: give --kind"),
              std::string::npos)
        << both.err;
    EXPECT_EQ(Dump(copy.file("cleansnt/synth.001"), DumpKind::kFrameList).status, 0);
}

// Each kind with a file of a length its format cannot have and with a value
// out of its range, in a copy of the run folder: status 1 and the reason.
TEST_F(DumpTest, ImpossibleLengthsAndValuesOutOfRangeEndWithTheReason) {
    using Edit = std::function<void(std::string&)>;
    // The edits work on the file's bytes in memory, so one set of helpers serves all kinds of
    // file. One byte more or less is enough to break any length that must be a multiple of a
    // larger unit.
    const Edit add_byte = [](std::string& b) { b += '\x01'; };
    const Edit drop_byte = [](std::string& b) { b.pop_back(); };
    // Overwrites two bytes at offset at, low byte first, and leaves the length alone. A negative
    // value goes in as its two's complement: -3 becomes FD FF.
    auto put16 = [](size_t at, int32_t v) {
        return [at, v](std::string& b) {
            b[at] = static_cast<char>(v & 0xff);
            b[at + 1] = static_cast<char>((v >> 8) & 0xff);
        };
    };
    auto put32 = [](size_t at, float v) {
        return [at, v](std::string& b) {
            std::string f;
            PutFloat32(f, v);
            b.replace(at, 4, f);
        };
    };
    // Offsets into the second rotation: 8 bytes of head and 50 eigenvalues of 4 bytes put the
    // 16-bit band indexes at byte 208, and index 4 at 216. With 100 bytes of indexes and 50 x 9
    // floats the file comes to 2108.
    const size_t rot2_indexes = 8 + 4 * 50;
    // A covariance file holds all rows, then all factors, then all priors. For three diagonal
    // prototypes the priors start at 600 + 12 = 612, and prototype 1 has its prior at 616.
    const size_t cov_priors = 3 * 50 * 4 + 3 * 4;
    // A case gives two separate edits of one file, each with the reason expected for it. kind is
    // left empty throughout the table, so the kind is found from the run folder even when the
    // content is damaged.
    struct Case {
        std::string file;  // in the run folder
        std::optional<DumpKind> kind;
        Edit length;
        std::string length_reason;
        Edit value;  // none: every value of the format is in range
        std::string value_reason;
    };
    // The numbers in the reasons follow from the corpus: a sentence is 80 frames x 50 bands x 2
    // bytes = 8000, so one byte more gives 8001. Three phones with four leaves give 12 distids,
    // which makes 13 and 99 too large. Three means with two appended make 5, above the run's 4.
    // Sentences count from 0, so 12 is already one too many for 12 sentences. An FLP record takes
    // 6 bytes, so writing at byte 6 changes distid 2.
    const std::vector<Case> cases = {
        {"means/synth.001",
         {},
         drop_byte,
         "299 bytes is not a whole number of 100-byte prototypes",
         [](std::string& b) { b += EncodeMeans(SomeMeans(2)); },
         "5 prototypes, more than the run's -x of 4"},
        {"covars/synth.001",
         {},
         add_byte,
         "625 bytes is not 3 prototypes (from the means file",
         put32(4 * 7, 0.0f),
         "prototype 0: inverse variance 7, not a positive finite value, is 0"},
        {"covars/synth.001",
         {},
         drop_byte,
         "623 bytes",
         put32(cov_priors + 4, 1.5f),
         "prototype 1: the prior, not in (0, 1], is 1.5"},
        {cp::kFlpMap,
         {},
         drop_byte,
         "bytes is not a whole number of 6-byte records",
         put16(6, 0),
         "distid 2 belongs to phone 0, not one of 1 to 3"},
        {cp::kPriors,
         {},
         add_byte,
         "13 bytes is not 4 bytes for each of the run's 3 phones",
         put32(4, std::nanf("")),
         "the prior of phone 2 is nan, not in (0, 1]"},
        {cp::kForest,
         {},
         add_byte,
         "the file ends inside a tree record",
         put16(4 + 2 + 4 + 4 + 4 + 4, 0),
         "a leaf with distid 0"},
        {cp::kForest,
         {},
         drop_byte,
         "the file ends inside a tree record",
         put16(4 + 2 + 4 + 4 + 4 + 4, 99),
         "distid 99 beyond the FLP map's 12"},
        {"vectors/synth.001",
         {},
         add_byte,
         "8001 bytes is not a whole number of frames of 50 bands",
         nullptr,
         ""},
        {"align/synth.001",
         {},
         add_byte,
         "bytes is not a whole number of 16-bit entries",
         put16(2, 0),
         "entry 1 holds distid 0"},
        {"align/synth.001",
         {},
         drop_byte,
         "bytes is not a whole number of 16-bit entries",
         put16(0, 13),
         "entry 0 holds distid 13, beyond the FLP map's 12"},
        {"cleansnt/synth.001",
         {},
         add_byte,
         "not a whole number of 16-bit entries",
         put16(0, 12),
         "entry 0 holds sentence 12, beyond the run's 12 sentences"},
        {"uncleanfrm/synth.001",
         {},
         drop_byte,
         "not a whole number of 16-bit entries",
         put16(2, -3),
         "entry 1 holds a negative frame -3"},
        {cp::kSecondRotation,
         {},
         drop_byte,
         "bytes, but 50 eigenvectors of 9 entries takes 2108",
         put16(rot2_indexes + 2 * 4, 50),
         "eigenvector 4 reads band 50, outside 0 to 49"},
        {cp::kFirstRotation,
         {},
         add_byte,
         "bytes, but order 50 takes 10208",
         put32(8 + 200 + 4 * 9, std::numeric_limits<float>::infinity()),
         "holds an entry that is not finite (a run ends there with code 7)"},
        {cp::kPhones,
         {},
         [](std::string& b) { b = "Phone1\n  Name = a\n"; },
         "not a stanza file: ERROR: Stanza::buildmap failed, expecting stanza name around "
         "character 0 (code -68)",
         [](std::string& b) { b.replace(b.find("Phonetic"), 8, "phonetic"); },
         "a Shape that is not Null, Phonetic, Onset, Trailer, Fenemic or Lexemic"},
        {cp::kTrainDat,
         {},
         [](std::string& b) { b = ""; },
         "the run ends reading its options with code 1",
         [](std::string& b) { b.replace(b.find("-MD-D"), 5, "-MX-D"); },
         "the run ends reading its options with code 2"},
    };
    for (const Case& k : cases) {
        for (bool length : {true, false}) {
            const Edit& edit = length ? k.length : k.value;
            // An empty edit means that the format has no value out of range. Frames are an
            // example, since any 16-bit number is allowed in them.
            if (!edit) continue;
            SCOPED_TRACE(k.file + (length ? ", length" : ", value"));
            TempDir copy;
            // Each edit gets a fresh copy of the whole run folder. The neighbours are needed
            // because the checks draw on the options, the map and the means, and a copy used twice
            // would carry the previous damage.
            fs::copy(dir_->path(), copy.path(), fs::copy_options::recursive);
            std::string bytes = ReadFileText(copy.file(k.file));
            edit(bytes);
            WriteFileText(copy.file(k.file), bytes);
            const Result r = Dump(copy.file(k.file), k.kind);
            EXPECT_EQ(r.status, 1) << r.out;
            const std::string& reason = length ? k.length_reason : k.value_reason;
            // The message must begin with the tool's name and the path of the damaged file, so the
            // blame does not fall on another file of the run that was read along the way.
            EXPECT_EQ(r.err.rfind("ramulex-dump: " + copy.file(k.file) + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
            // The first newline is also the last character, so exactly one line was written.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
    }
}

TEST_F(DumpTest, DotDrawsOneTreeWithFramesAndWhatThePruningMadeOfEachLeaf) {
    TempDir copy;
    fs::copy(dir_->path(), copy.path(), fs::copy_options::recursive);
    // Two clusters at most: two leaves of phone 2 merge.
    std::string train = ReadFileText(copy.file(cp::kTrainDat));
    // Phone 2 has four leaves. With at most three clusters one pair has to merge, which leaves two
    // leaves kept and two merged, as counted below.
    train.replace(train.find("-x4"), 3, "-x3");
    WriteFileText(copy.file(cp::kTrainDat), train);
    DumpOptions dot;
    dot.dot = true;
    dot.phone = 2;
    const Result r = Dump(copy.file(cp::kForest), std::nullopt, dot);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("digraph \"phone 2\" {\n", 0), 0u) << r.out;
    int kept = 0;
    int merged = 0;
    for (const PlantedCluster& cluster : summary_->clusters) {
        if (cluster.phone != 2) continue;
        // The doubled backslash stands for the two characters that Graphviz reads as a line break
        // inside a label, not for a real newline in the output.
        const std::string label = "distid " + std::to_string(cluster.distid) + "\\n" +
                                  std::to_string(cluster.clean) + " frames\\n";
        const size_t at = r.out.find(label);
        ASSERT_NE(at, std::string::npos) << label << "\n" << r.out;
        // The outcome must follow the frame count directly, so the text is compared at that exact
        // place and a word from another leaf cannot be counted.
        kept += r.out.compare(at + label.size(), 4, "kept") == 0;
        merged += r.out.compare(at + label.size(), 6, "merged") == 0;
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(merged, 2);

    // A run that cannot reach the phone's pruning leaves the tree drawn, with why.
    fs::remove(copy.file("vectors/synth.001"));
    const Result unreached = Dump(copy.file(cp::kForest), std::nullopt, dot);
    EXPECT_EQ(unreached.status, 0) << unreached.err;
    EXPECT_NE(unreached.out.find("  // without the pruning's outcome: " + copy.file(cp::kForest) +
                                 ": Open failed for vectors/synth.001"),
              std::string::npos)
        << unreached.out;
    EXPECT_EQ(unreached.out.find("frames"), std::string::npos);

    // Outside a run folder the leaves carry their distids only.
    TempDir loose;
    fs::copy_file(copy.file(cp::kForest), loose.file("forest.bin"));
    const Result plain = Dump(loose.file("forest.bin"), DumpKind::kForest, dot);
    EXPECT_NE(plain.out.find("[label=\"distid "), std::string::npos);
    EXPECT_EQ(plain.out.find("frames"), std::string::npos);
    // One drawing shows one tree, so --dot without a phone is refused with status 2.
    dot.phone.reset();
    EXPECT_EQ(Dump(loose.file("forest.bin"), DumpKind::kForest, dot).status, 2);

    // The skip stands after all checks of the text, so these run even where Graphviz is missing
    // and only the drawing is left out.
    if (ShellStatus("command -v dot > /dev/null") != 0)
        GTEST_SKIP() << "Graphviz dot is not installed";
    WriteFileText(copy.file("tree.dot"), r.out);
    ASSERT_EQ(ShellStatus("dot -Tpng -o " + copy.file("tree.png") + " " + copy.file("tree.dot")),
              0);
    // Every PNG file begins with these 8 bytes, so the check shows that dot wrote an image without
    // depending on how the tree is laid out.
    EXPECT_EQ(ReadFileText(copy.file("tree.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(DumpTest, RotatedWritesThePhonesVectorsAsTheRunRotatesThem) {
    TempDir out;
    DumpRequest request;
    // For rotated vectors the request names the run folder and not a single file, and the vectors
    // go to the path in npy.
    request.file = dir_->path();
    request.rotated = 2;
    request.npy = out.file("phone2.npy");
    std::ostringstream text, err;
    ASSERT_EQ(RunDump(request, text, err), 0) << err.str();
    const std::string npy = ReadFileText(request.npy);
    // A .npy file opens with six magic bytes and the version, here 1.0. The length 8 is spelled
    // out because the last byte is zero.
    ASSERT_EQ(npy.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The header's length is stored in two bytes, low byte first. The casts to unsigned keep a
    // byte of 0x80 or more from turning negative and spoiling the sum.
    const size_t header = static_cast<uint8_t>(npy[8]) | (static_cast<uint8_t>(npy[9]) << 8);
    // The fixed part takes 10 bytes, and the header is padded so that the data starts at a
    // multiple of 64.
    EXPECT_EQ((10 + header) % 64, 0u);

    // Clean frames first, then the unclean ones, each in sentence and frame order.
    const ReferenceRotation rotation(corpus_->second_rotation);
    std::vector<int16_t> expected;
    for (bool clean : {true, false})
        for (const SentenceData& s : corpus_->sentences)
            for (size_t f = 0; f < s.labels.size(); ++f)
                if (s.labels[f].phone == 2 && s.labels[f].clean == clean) {
                    // The whole sentence is passed and not just the frame, because a rotated
                    // vector also draws on the frames around it.
                    const std::vector<int16_t> v = rotation.Rotated(s, static_cast<int32_t>(f));
                    expected.insert(expected.end(), v.begin(), v.end());
                }
    // Each vector has 50 components, so the number of rows is the number of values divided by 50.
    const std::string shape = "'shape': (" + std::to_string(expected.size() / 50) + ", 50)";
    EXPECT_NE(npy.find("'descr': '<i2'"), std::string::npos);
    EXPECT_NE(npy.find(shape), std::string::npos) << npy.substr(0, 10 + header);
    std::vector<int16_t> values;
    // The data begins right after the header and is read in pairs of bytes. The bound on at + 1
    // keeps a stray last byte from being read as half a value.
    for (size_t at = 10 + header; at + 1 < npy.size(); at += 2) values.push_back(GetLE16(npy, at));
    EXPECT_EQ(values, expected);
    // Index 1 is phone 2, the phone that was asked for.
    const PhoneCounts& counts = summary_->phones[1];
    EXPECT_EQ(text.str(), "phone 2: " + std::to_string(counts.clean + counts.unclean) +
                              " rotated vectors (" + std::to_string(counts.clean) +
                              " clean, then " + std::to_string(counts.unclean) +
                              " unclean) of 50 components in " + request.npy + "\n");
}

}  // namespace
