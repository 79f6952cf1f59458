/*
 * Builds small corpora in temporary folders and checks them against the generator's own summary
 * and labels, partly through the readers that a run uses. BuildCorpus makes sentences, labels and
 * centres in memory, WriteCorpus puts them in a folder and returns a summary, and GenerateCorpus
 * goes from options to files in one call. Tests that change labels or frames do so between the
 * first two steps, so the summary must reflect the edits. Phones and distids count from 1 while
 * the vectors that hold them are indexed from 0, hence the frequent offsets by one.
 */
#include "corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "buffers/eigenmgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "corpus_random.h"
#include "filesets/setmgr.h"
#include "flp_map_files.h"
#include "le_coding.h"
#include "member_names.h"
#include "prior_files.h"
#include "quit_trap.h"
#include "stanza/phones.h"
#include "system/fiomgr.h"
#include "tempdir.h"
#include "trees/forest.h"
#include "trees/leaf_pointers.h"
#include "trees/treefile.h"
#include "trees/walks.h"

namespace fs = std::filesystem;
namespace cp = corpus_paths;

namespace {

// Pins the byte order: 0x0102 must come out as 02 01, and 1.0f, which is 0x3F800000, as 00 00 80
// 3F. The expected strings are built with explicit lengths because they contain zero bytes, at
// which a plain literal would be cut short.
TEST(InputTableWriters, ByteExamples) {
    EXPECT_EQ(EncodeFlpMap({{1, 2, 3}, {0x0102, 0, 0xFFFF}}),
              std::string("\x01\x00\x02\x00\x03\x00"
                          "\x02\x01\x00\x00\xFF\xFF",
                          12));
    EXPECT_EQ(EncodePriors({1.0f, -0.5f}), std::string("\x00\x00\x80\x3F\x00\x00\x00\xBF", 8));
    EXPECT_EQ(EncodeFlpMap({}), "");
}

TEST(CorpusRandom, FollowsSplitmix64AndDrawsUnitNormals) {
    // The published splitmix64 sequence for seed 0.
    CorpusRandom rng(0);
    EXPECT_EQ(rng.Next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.Next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng.Next(), 0x06C45D188009454Full);

    // The seed is fixed, so the outcome is the same on each run. For 200000 unit normals the mean
    // has a standard error of about 0.0022 and the mean square one of about 0.0032, which leaves
    // the tolerances of 0.01 and 0.02 well clear of ordinary scatter.
    CorpusRandom normal(7);
    double sum = 0.0, squares = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = normal.Normal();
        ASSERT_LE(std::fabs(x), 6.0);
        sum += x;
        squares += x * x;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0, 0.02);
}

// Every file below dir, by relative path.
std::map<std::string, std::string> Files(const std::string& dir) {
    // Keys are relative to dir so that maps taken from different temporary folders can be compared
    // directly. Directories are skipped, so an empty folder leaves no trace in the map.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).string()] = ReadFileText(e.path().string());
    return files;
}

TEST(Corpus, SameSeedSameFilesOtherSeedOtherFrames) {
    CorpusOptions o;
    o.phones = 2;
    o.sentences = 4;
    o.frames = 60;
    TempDir a, b, c;
    GenerateCorpus(a.path(), o);
    GenerateCorpus(b.path(), o);
    // Only the seed differs between the third corpus and the first two, so a difference in the
    // frames can come from nothing else.
    o.seed = 2;
    GenerateCorpus(c.path(), o);
    const auto fa = Files(a.path());
    EXPECT_EQ(fa, Files(b.path()));
    const auto fc = Files(c.path());
    // The number of files depends on the options and not on the seed. It is asserted first because
    // the lookups by name below expect both maps to hold the same files.
    ASSERT_EQ(fa.size(), fc.size());
    for (const char* name : {"vectors/synth.001", "align/synth.001", "forest.bin"})
        EXPECT_NE(fa.at(name), fc.at(name)) << name;
    // 2 phones: stanzas, forest, map, priors, 2 rotations, train.dat,
    // planted.txt, 4 sentences, 5 lists per phone.
    EXPECT_EQ(fa.size(), 8u + 4u + 10u);
}

// A corpus read back through the program's own readers.
class CorpusReadBack : public ::testing::Test {
  protected:
    // The values are chosen to differ from one another, so that swapped dimensions show up: 3
    // phones, 5 leaves, 12 sentences, 56 bands. Starting at sentence 5 separates a sentence's
    // index from its file number, and the neighbour weight makes the frames around the centre
    // count in the second rotation.
    void SetUp() override {
        o_.phones = 3;
        o_.leaves = 5;
        o_.sentences = 12;
        o_.first_sentence = 5;
        o_.frames = 150;
        o_.bands = 56;
        o_.unclean = 0.2;
        o_.neighbour_weight = 0.125;
        o_.seed = 11;
        corpus_ = BuildCorpus(o_);
        summary_ = WriteCorpus(dir_.path(), corpus_);
    }
    std::string In(const char* name) const { return dir_.file(name); }
    std::string Member(const char* folder, int number) const {
        return MemberName(In(folder), o_.corpus, number);
    }
    // Distids run from 1 to 3 x 5 = 15, and phone p owns (p - 1) * 5 + 1 to p * 5, so phone 2 has
    // 6 to 10.
    int32_t Distids() const { return o_.phones * o_.leaves; }

    CorpusOptions o_;
    Corpus corpus_;
    CorpusSummary summary_;
    TempDir dir_{true};
};

TEST_F(CorpusReadBack, FileSetsMeasureTheSummary) {
    // A quit inside the program's code is caught and handed back with its message, so it fails the
    // test instead of ending the process. An ASSERT inside the lambda leaves only the lambda, and
    // the check after it still runs.
    auto quit = CatchQuit([&] {
        SetMgr vectors;
        // Twelve sentences starting at number 5 end at number 16, which is the range asked for
        // here.
        vectors.CreateSet("Vectors", In(cp::kVectors).c_str(), o_.corpus.c_str(), "5 - 16");
        // The record size is given in bytes: a frame of 56 bands of 16 bits takes 112. The lists
        // below hold one 16-bit number per entry and so use 2.
        vectors.QuerySet(2 * o_.bands, 0);
        EXPECT_EQ(vectors.count(), 12);
        EXPECT_EQ(vectors.max_frames(), summary_.longest_sentence);
        EXPECT_EQ(vectors.total_frames(), summary_.frames);
        EXPECT_EQ(summary_.frames, 12 * 150);

        const std::string range = "1-" + std::to_string(o_.phones);
        // clean selects which of the phone's two counts the list must match. sentences marks one
        // list of each group that describes the same frames, so that the total below counts a
        // frame once and not again for its frame number and its distid.
        struct List {
            const char* folder;
            bool clean;
            bool sentences;
        } lists[] = {{cp::kCleanSnts, true, true},
                     {cp::kCleanFrms, true, false},
                     {cp::kAlignments, true, false},
                     {cp::kUncleanSnts, false, true},
                     {cp::kUncleanFrms, false, false}};
        int64_t listed = 0;
        for (const List& l : lists) {
            SetMgr set;
            set.CreateSet(l.folder, In(l.folder).c_str(), o_.corpus.c_str(), range.c_str());
            set.QuerySet(2, 0);
            for (int p = 0; p < o_.phones; ++p) {
                const PhoneCounts& counts = summary_.phones[p];
                EXPECT_EQ(set.frames(p), l.clean ? counts.clean : counts.unclean)
                    << l.folder << " phone " << p + 1;
                // A phone without clean or without unclean frames would pass the comparison above
                // with two zeros, so both kinds must be present.
                EXPECT_GT(set.frames(p), 0) << l.folder << " phone " << p + 1;
            }
            if (l.sentences) listed += set.total_frames();
        }
        // Every frame of every sentence is in exactly one list.
        EXPECT_EQ(listed, summary_.frames);
    });
    EXPECT_FALSE(quit) << quit->message;
}

TEST_F(CorpusReadBack, TreesMapAndPriorsAgree) {
    const std::string flp = ReadFileText(In(cp::kFlpMap));
    // Each distid has a record of three 16-bit numbers, the first being its phone. Distid 6 lies
    // at byte 30 and belongs to phone (6 - 1) / 5 + 1 = 2.
    ASSERT_EQ(flp.size(), 6u * Distids());
    for (int32_t d = 1; d <= Distids(); ++d)
        EXPECT_EQ(GetLE16(flp, 6 * (d - 1)), (d - 1) / o_.leaves + 1) << "distid " << d;

    // The table of leaves is shared by the program's tree code and must be sized before trees are
    // read. The test enters nothing in it, so the Find below succeeds only if reading a tree has
    // registered its leaves.
    d2leaf.Create(Distids());
    {
        ForestFile file;
        ASSERT_TRUE(file.Open(In(cp::kForest).c_str()));
        QxForest forest;
        for (int p = 1; p <= o_.phones; ++p) {
            ASSERT_EQ(forest.Read_Forest(file, p), 0);
            ASSERT_NE(forest.tree(p), nullptr);
            // Collecting the distids in a set and comparing it with the phone's whole range
            // catches a leaf that is missing, foreign or has taken another's distid.
            std::set<int> distids;
            Walk_Leaves(forest.tree(p)->root, [&](Treelite* leaf) {
                const auto* node = static_cast<DistidTreelite*>(leaf);
                distids.insert(node->distid);
                EXPECT_EQ(d2leaf.Find(node->distid), node);
            });
            std::set<int> expected;
            for (int leaf = 1; leaf <= o_.leaves; ++leaf)
                expected.insert((p - 1) * o_.leaves + leaf);
            EXPECT_EQ(distids, expected) << "phone " << p;
        }
        // Trees are stored under their phone number, counted from 1, so three phones need four
        // slots.
        EXPECT_EQ(forest.capacity(), o_.phones + 1);
        // One more read after the last tree must fail, which shows that the trees fill the file to
        // its end.
        uint16_t extra;
        EXPECT_FALSE(ReadLE16(file, extra)) << "bytes after the last tree";
    }
    d2leaf.Release();

    PhoneInventory phones;
    EXPECT_EQ(phones.load(In(cp::kPhones).c_str()), o_.phones);

    const std::string priors = ReadFileText(In(cp::kPriors));
    ASSERT_EQ(priors.size(), 4u * o_.phones);
    double sum = 0.0;
    for (int p = 0; p < o_.phones; ++p) {
        // A prior is the phone's share of all frames, clean and unclean together, not of the clean
        // ones alone.
        const PhoneCounts& c = summary_.phones[p];
        EXPECT_FLOAT_EQ(GetFloat32(priors, 4 * p),
                        static_cast<float>(c.clean + c.unclean) / summary_.frames);
        sum += GetFloat32(priors, 4 * p);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

// The lists read with SeqMgr and the vectors rotated by RotatedMgr, as the
// run driver does: the lists describe the labelled frames in sentence and
// frame order, and the planted means are the means of the program's own
// rotated vectors.
TEST_F(CorpusReadBack, ProgramRotationGivesThePlantedMeans) {
    auto quit = CatchQuit([&] {
        IndexEigMgr second;
        second.ReadEigens(In(cp::kSecondRotation).c_str(), -1, 1);
        ASSERT_EQ(second.in_use(), 50);
        ASSERT_EQ(second.length(), 9);
        // The scale factor of 0.9 shows up again in the 16-bit entries, where 32768 stands for
        // one: 0.9 x 32768 is 29491.2, kept as 29491.
        EXPECT_FLOAT_EQ(second.scale_factor(), 0.9f);
        EXPECT_EQ(second.short_eigenvectors()[4], 29491);  // the centre frame
        EXPECT_EQ(second.short_eigenvectors()[0], 3686);   // 0.125 x 29491.2
        EigenMgr first;
        first.ReadEigens(In(cp::kFirstRotation).c_str(), o_.bands, -1, 1);
        EXPECT_EQ(first.order(), o_.bands);

        RotatedMgr rotated;
        FioMgr file;
        rotated.CreateBuffer(50, o_.bands, summary_.longest_sentence, 4);
        rotated.set_read_ahead(1);
        rotated.set_rotated_input(1);
        rotated.AttachVectorFile(&file);
        rotated.AttachSecondRotation(&second);

        // Sums are kept per distid for 50 components. The vectors hold whole 16-bit numbers, so
        // the sums in double are exact and the means can be compared almost bit for bit at the
        // end.
        std::vector<std::vector<double>> clean_sums(Distids(), std::vector<double>(50));
        std::vector<std::vector<double>> all_sums = clean_sums;
        std::vector<int> clean_counts(Distids()), all_counts(Distids());
        for (int p = 1; p <= o_.phones; ++p) {
            for (bool clean : {true, false}) {
                const PhoneCounts& counts = summary_.phones[p - 1];
                const int32_t n = clean ? counts.clean : counts.unclean;
                // The unclean frames have no alignment list, so align stays unread for them. Their
                // distid is taken from the generator's label instead.
                SeqMgr snts, frms, align;
                snts.CreateBuffer(2, n, 1);
                frms.CreateBuffer(2, n, 1);
                align.CreateBuffer(2, n, 1);
                snts.ReadSequence(Member(clean ? cp::kCleanSnts : cp::kUncleanSnts, p).c_str(), n);
                frms.ReadSequence(Member(clean ? cp::kCleanFrms : cp::kUncleanFrms, p).c_str(), n);
                if (clean) align.ReadSequence(Member(cp::kAlignments, p).c_str(), n);
                // open is the index of the sentence whose vector file is open. It starts at -1 for
                // each list, so the first entry always opens a file.
                int open = -1, last_frame = -1;
                for (int32_t k = 0; k < n; ++k) {
                    const int s = snts.Element16(k), f = frms.Element16(k);
                    ASSERT_GE(s, open) << "sentences of phone " << p << " out of order";
                    // Frame numbers start again with each sentence, so they need to rise only
                    // while the sentence stays the same.
                    if (s == open) {
                        ASSERT_GT(f, last_frame) << "frames out of order";
                    }
                    // The sentence number from the list is about to index the corpus, so a number
                    // beyond the end must stop the loop first.
                    ASSERT_LT(s, o_.sentences);
                    const FrameLabel& label = corpus_.sentences[s].labels.at(f);
                    EXPECT_EQ(label.phone, p);
                    EXPECT_EQ(label.clean, clean);
                    if (clean) {
                        EXPECT_EQ(align.ElementU16(k), label.distid);
                    }
                    if (s != open) {
                        file.Close();
                        // Lists hold the sentence's index from 0, while files are numbered from
                        // first_sentence: index 0 is member 5 here.
                        file.Fio_Open(Member(cp::kVectors, o_.first_sentence + s).c_str(), "read",
                                      1, FioMgr::kDescriptorMethod);
                        // Frame f of the new sentence is a different vector from frame f of the
                        // previous one, so the buffer's flags are cleared with every change of
                        // file.
                        rotated.ClearFlags();
                        open = s;
                    }
                    last_frame = f;
                    // The lists are passed from entry k on with the n - k entries left, so reading
                    // ahead can look at coming entries but not past the end of the list.
                    const int16_t* v = rotated.CalculateRotated(f, {&snts, k}, {&frms, k}, n - k);
                    ASSERT_NE(v, nullptr);
                    const int d = label.distid - 1;
                    for (int i = 0; i < 50; ++i) {
                        if (clean) clean_sums[d][i] += v[i];
                        all_sums[d][i] += v[i];
                    }
                    // clean adds 1 or 0 here, so the clean count grows only with the clean sums,
                    // and both means get the divisor that fits them.
                    clean_counts[d] += clean;
                    all_counts[d] += 1;
                }
                file.Close();
            }
        }
        for (int d = 0; d < Distids(); ++d) {
            const PlantedCluster& c = summary_.clusters[d];
            // The counts come first because they are the divisors below. A cluster without clean
            // frames would mean dividing by zero.
            ASSERT_EQ(c.clean, clean_counts[d]) << "distid " << d + 1;
            ASSERT_EQ(c.clean + c.unclean, all_counts[d]) << "distid " << d + 1;
            ASSERT_GT(c.clean, 0);
            for (int i = 0; i < 50; ++i) {
                EXPECT_DOUBLE_EQ(c.clean_mean[i], clean_sums[d][i] / clean_counts[d]);
                EXPECT_DOUBLE_EQ(c.mean[i], all_sums[d][i] / all_counts[d]);
            }
        }
    });
    EXPECT_FALSE(quit) << quit->message;
}

// Without neighbour weights a rotated component is floor(29491 x / 32768) of
// the file value x, so the clusters sit at 0.9 times their centres, apart as
// far as the separation asks, with the spread scaled alike.
TEST(Corpus, ClustersSitAtTheirCentresAndKeepApart) {
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 6;
    o.sentences = 30;
    o.spread = 80.0;
    o.separation = 40.0;  // a least distance of 3200
    TempDir dir;
    const Corpus corpus = BuildCorpus(o);
    const CorpusSummary s = WriteCorpus(dir.path(), corpus);
    // With a spread of 80 the clusters should show about 72 after rotation, since 29491 / 32768 is
    // just under 0.9.
    const double scale = 29491.0 / 32768.0;
    for (const PlantedCluster& c : s.clusters) {
        SCOPED_TRACE(testing::Message() << "distid " << c.distid);
        ASSERT_GT(c.clean + c.unclean, 100);
        EXPECT_NEAR(c.spread, 80.0 * scale, 4.0);
        // The mean of n draws strays by spread / sqrt(n); the floor costs 0.5.
        const double slack = 0.5 + 5.0 * c.spread / std::sqrt(c.clean + c.unclean);
        // Rounding down loses half a unit on average, hence the 0.5 taken off the scaled centre.
        // For a cluster of 400 frames and spread 72 the slack is 0.5 + 5 x 72 / 20 = 18.5.
        for (int i = 0; i < 50; ++i)
            EXPECT_NEAR(c.mean[i], corpus.centres[c.distid - 1][i] * scale - 0.5, slack);
        for (const PlantedCluster& other : s.clusters) {
            // Separation is checked between clusters of one phone only. Clusters of different
            // phones may lie close together.
            if (other.phone != c.phone || other.distid == c.distid) continue;
            double d2 = 0.0;
            for (int i = 0; i < 50; ++i)
                d2 += (c.mean[i] - other.mean[i]) * (c.mean[i] - other.mean[i]);
            // The least distance of 3200 shrinks to about 2880 with the scale. The 50 taken off
            // allows for sample means that stray from their centres.
            EXPECT_GE(std::sqrt(d2), 3200.0 * scale - 50.0);
        }
    }
}

// The two cases take the unclean share to its ends, so one kind of list is empty for each phone.
// An empty list must still exist as a file of length 0, because file_size throws for a missing
// one.
TEST(Corpus, UncleanSharePriorsAndRunOptionsShapeTheFiles) {
    struct Case {
        double unclean;
        bool priors;
        bool use_sp;
    } cases[] = {{0.0, false, true}, {1.0, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "unclean " << k.unclean);
        CorpusOptions o;
        o.phones = 2;
        o.sentences = 3;
        o.frames = 40;
        o.unclean = k.unclean;
        o.priors = k.priors;
        o.use_sp = k.use_sp;
        o.metric = "D-G";
        o.max_clusters = 2;
        TempDir dir;
        const CorpusSummary s = GenerateCorpus(dir.path(), o);
        for (int p = 1; p <= 2; ++p) {
            const int64_t clean = static_cast<int64_t>(
                fs::file_size(MemberName(dir.file(cp::kCleanSnts), "synth", p)));
            const int64_t unclean = static_cast<int64_t>(
                fs::file_size(MemberName(dir.file(cp::kUncleanFrms), "synth", p)));
            // Each list entry is 16 bits, so a file is twice as long as its count of frames. The
            // sentence list stands for the clean frames and the frame list for the unclean ones.
            EXPECT_EQ(clean, 2 * s.phones[p - 1].clean);
            EXPECT_EQ(unclean, 2 * s.phones[p - 1].unclean);
            EXPECT_EQ(k.unclean == 0.0 ? unclean : clean, 0);
        }
        EXPECT_EQ(FileExists(dir.file(cp::kPriors)), k.priors);
        const std::string train = ReadFileText(dir.file(cp::kTrainDat));
        // The newlines around each pattern make it match whole lines: without priors the option
        // must stand bare as -i, not merely begin with it.
        EXPECT_NE(train.find(k.priors ? "\n-ipriors.bin\n" : "\n-i\n"), std::string::npos);
        EXPECT_EQ(train.find("\n-w\n") != std::string::npos, k.use_sp);
        EXPECT_NE(train.find("\n-MD-G\n-I5\n-T1\n"), std::string::npos);
        EXPECT_NE(train.find("\n-x2\n-y5\n"), std::string::npos);
        EXPECT_NE(train.find("\n-s1-3\n"), std::string::npos);
        for (const char* folder : {cp::kMeans, cp::kCovars, cp::kLogs})
            EXPECT_TRUE(fs::is_directory(dir.file(folder))) << folder;
    }
}

TEST(Corpus, EditedLabelsAreWrittenAsTheyStand) {
    CorpusOptions o;
    o.phones = 2;
    o.sentences = 2;
    o.frames = 30;
    o.unclean = 0.0;
    Corpus corpus = BuildCorpus(o);
    // Frame 0 of sentence 0 loses its list; frame 1 gets distid 0, which
    // belongs to no cluster.
    std::vector<FrameLabel>& labels = corpus.sentences[0].labels;
    // Frame 1 keeps its phone, and with an unclean share of 0 it is clean, so this number names
    // the lists to open below.
    const uint16_t phone = labels[1].phone;
    labels[0].phone = 0;
    labels[1].distid = 0;
    TempDir dir;
    const CorpusSummary s = WriteCorpus(dir.path(), corpus);
    const std::string align = ReadFileText(MemberName(dir.file(cp::kAlignments), "synth", phone));
    const std::string frms = ReadFileText(MemberName(dir.file(cp::kCleanFrms), "synth", phone));
    EXPECT_EQ(GetLE16(frms, 0), 1) << "frame 1 is the phone's first listed frame";
    EXPECT_EQ(GetLE16(align, 0), 0);
    int64_t listed = 0, clustered = 0;
    for (const PhoneCounts& p : s.phones) listed += p.clean + p.unclean;
    for (const PlantedCluster& c : s.clusters) clustered += c.clean + c.unclean;
    // Of the 60 frames, frame 0 is in no list, which leaves 59. Frame 1 is listed but counts for
    // no cluster, which leaves 58.
    EXPECT_EQ(listed, s.frames - 1);
    EXPECT_EQ(clustered, s.frames - 2);
}

TEST(Corpus, HelpersShapeOneCluster) {
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 3;
    o.sentences = 6;
    o.frames = 100;
    Corpus corpus = BuildCorpus(o);
    // The result is the number of clean frames distid 2 has left. Six distids exist here, 1 to 3
    // for phone 1 and 4 to 6 for phone 2, so this call and the next touch different phones.
    EXPECT_EQ(LimitCleanFrames(corpus, 2, 3), 3);
    const Frame flat(o.bands, 321);
    SetClusterFrames(corpus, 4, flat);
    TempDir dir;
    const CorpusSummary s = WriteCorpus(dir.path(), corpus);
    EXPECT_EQ(s.clusters[1].clean, 3);
    EXPECT_GT(s.clusters[1].unclean, 0) << "unclean frames stay listed";
    const std::string align = ReadFileText(MemberName(dir.file(cp::kAlignments), "synth", 1));
    int listed = 0;
    for (size_t k = 0; k < align.size(); k += 2) listed += GetLE16(align, k) == 2;
    EXPECT_EQ(listed, 3);

    const PlantedCluster& singular = s.clusters[3];
    // One frame alone has no spread in any case, so the zero below says something only with two or
    // more.
    ASSERT_GT(singular.clean, 1);
    EXPECT_EQ(singular.spread, 0.0);
    // All frames of distid 4 hold 321 in every band, so each component is 29491 x 321 / 32768 =
    // 288.9, rounded down to 288, and the mean is exactly that.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(singular.mean[i], (29491 * 321) >> 15);
    EXPECT_GT(s.clusters[4].spread, 50.0) << "other clusters keep their spread";
}

// Each case breaks one limit, starting from the default options, and BuildCorpus must throw before
// there is anything to write. The lambdas capture nothing, which lets them be stored as plain
// function pointers.
TEST(Corpus, OptionsTheFilesCannotHoldAreRefused) {
    struct Case {
        const char* what;
        void (*change)(CorpusOptions&);
    } cases[] = {
        {"49 bands", [](CorpusOptions& o) { o.bands = 49; }},
        {"no frames", [](CorpusOptions& o) { o.frames = 0; }},
        {"frame numbers beyond 16 bits", [](CorpusOptions& o) { o.frames = 32768; }},
        {"a splice buffer beyond 4,096,000 bytes",
         [](CorpusOptions& o) {
             // Eight frames on top of the sentence take part in the limit: (20472 + 8) x 100 bands
             // x 2 bytes is exactly 4,096,000, and one frame more goes over it.
             o.frames = 20473;
             o.bands = 100;
         }},
        {"more than 65535 distids",
         [](CorpusOptions& o) {
             // 16384 x 4 is 65536, one more than an unsigned 16-bit distid can hold.
             o.phones = 16384;
             o.leaves = 4;
         }},
        {"no leaves", [](CorpusOptions& o) { o.leaves = 0; }},
        {"sentence numbers beyond 16 bits",
         [](CorpusOptions& o) {
             // The last sentence would be 32760 + 9 - 1 = 32768, one beyond the largest signed
             // 16-bit number.
             o.first_sentence = 32760;
             o.sentences = 9;
         }},
        {"an unclean share above 1", [](CorpusOptions& o) { o.unclean = 1.5; }},
        {"a neighbour weight above 0.25", [](CorpusOptions& o) { o.neighbour_weight = 0.3; }},
        {"values beyond +-10000", [](CorpusOptions& o) { o.spread = 1500.0; }},
        {"a corpus name of 10 characters", [](CorpusOptions& o) { o.corpus = "abcdefghij"; }},
        {"a corpus name with a slash", [](CorpusOptions& o) { o.corpus = "a/b"; }},
        {"a version name with a dollar", [](CorpusOptions& o) { o.version = "v$x"; }},
    };
    for (const Case& c : cases) {
        CorpusOptions o;
        c.change(o);
        EXPECT_THROW(BuildCorpus(o), std::invalid_argument) << c.what;
    }
    // The limits themselves are accepted.
    CorpusOptions edge;
    edge.first_sentence = 32767;
    edge.sentences = 1;
    edge.frames = 20472;
    edge.bands = 100;
    edge.phones = 1;
    EXPECT_NO_THROW(BuildCorpus(edge));
}

TEST(PlantedFile, RoundTripsAndRefusesDamage) {
    CorpusOptions o;
    o.phones = 2;
    o.leaves = 2;
    o.sentences = 2;
    o.frames = 50;
    TempDir dir;
    const CorpusSummary s = GenerateCorpus(dir.path(), o);
    const std::string text = ReadFileText(dir.file(cp::kPlanted));
    const CorpusSummary back = ParsePlanted(text);
    EXPECT_EQ(back.corpus, "synth");
    EXPECT_EQ(back.bands, 50);
    EXPECT_EQ(back.longest_sentence, 50);
    EXPECT_EQ(back.frames, 100);
    ASSERT_EQ(back.phones.size(), 2u);
    ASSERT_EQ(back.clusters.size(), 4u);
    for (size_t p = 0; p < 2; ++p) EXPECT_EQ(back.phones[p].clean, s.phones[p].clean);
    for (size_t d = 0; d < 4; ++d) {
        EXPECT_EQ(back.clusters[d].phone, s.clusters[d].phone);
        EXPECT_EQ(back.clusters[d].unclean, s.clusters[d].unclean);
        // Half a unit in the fourth decimal is 0.00005, so the text must carry these values to at
        // least about four decimals.
        EXPECT_NEAR(back.clusters[d].spread, s.clusters[d].spread, 5e-5);
        for (int i = 0; i < 50; ++i) {
            EXPECT_NEAR(back.clusters[d].mean[i], s.clusters[d].mean[i], 5e-5);
            EXPECT_NEAR(back.clusters[d].clean_mean[i], s.clusters[d].clean_mean[i], 5e-5);
        }
    }

    // Only the first match is replaced. If the text lacks the pattern, replace throws out_of_range
    // while the array is being built, so a changed format fails the test instead of passing with
    // undamaged text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // The damage covers a cluster number out of sequence, one value too many in a mean, an unknown
    // word in a phone line, a renamed key and a text that stops before its last mean line.
    const std::string damaged[] = {
        replaced("cluster 2 ", "cluster 3 "),       replaced("\nmean ", "\nmean 1.0 "),
        replaced("phone 2 clean", "phone 2 dirty"), replaced("bands", "width"),
        text.substr(0, text.rfind("\nmean ") + 1),
    };
    for (const std::string& t : damaged) EXPECT_THROW(ParsePlanted(t), std::runtime_error);
}

}  // namespace
