// A synthetic training corpus with planted clusters, for end-to-end tests,
// benchmarks and the demo. BuildCorpus makes the corpus in memory from a
// seed; a test may change it (labels, trees, rotations) before WriteCorpus
// writes every input file of a run, a train.dat that runs from the corpus
// folder with relative paths, the output folders, and planted.txt.
//
// Every sentence is a run of phone segments (3 to 12 frames of one phone and
// one of its leaves); each frame of a segment is unclean with the chance
// given, clean otherwise. The 50 components of a frame that the second
// rotation reads are drawn around the centre of the frame's leaf with the
// spread given; further bands hold noise around 0. The centres of one phone
// lie at least the separation (times the spread, in the file's units) apart.
//
// The second rotation gives output o from band o of the centre frame of the
// splice window (weight 1) and of its 8 neighbours (the neighbour weight,
// 0 by default), so a rotated component is about 0.9 times the file value.
// planted.txt holds, per distid, the exact means of the rotated vectors of
// its clean frames and of all its frames, as the program computes them.
// Unclean frames are drawn from the clusters of their own phone, so with
// well separated clusters and -x at least the leaf count, the initial
// prototypes are the clean means and the iterations move them to the means
// of all frames, each rounded to 16 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flp_map_files.h"
#include "forest_file.h"
#include "rotation_files.h"
#include "vector_files.h"

inline constexpr int kRotatedDimension = 50;

// Files and folders of a corpus folder, as train.dat names them.
namespace corpus_paths {
inline constexpr const char* kTrainDat = "train.dat";
inline constexpr const char* kPhones = "phones.stz";        // -f
inline constexpr const char* kForest = "forest.bin";        // -t
inline constexpr const char* kFlpMap = "flpmap.bin";        // -m
inline constexpr const char* kPriors = "priors.bin";        // -i
inline constexpr const char* kFirstRotation = "rot1.bin";   // -e
inline constexpr const char* kSecondRotation = "rot2.bin";  // -r
inline constexpr const char* kVectors = "vectors";          // -v
inline constexpr const char* kAlignments = "align";         // -a
inline constexpr const char* kCleanSnts = "cleansnt";       // -p
inline constexpr const char* kCleanFrms = "cleanfrm";       // -o
inline constexpr const char* kUncleanSnts = "uncleansnt";   // -P
inline constexpr const char* kUncleanFrms = "uncleanfrm";   // -E
inline constexpr const char* kMeans = "means";              // -k
inline constexpr const char* kCovars = "covars";            // -g
inline constexpr const char* kLogs = "logfiles";
inline constexpr const char* kPlanted = "planted.txt";
}  // namespace corpus_paths

struct CorpusOptions {
    std::string corpus = "synth";   // -c; 1 to 9 letters, digits, '_' or '-'
    std::string version = "synth";  // -n; names the training log
    int32_t phones = 3;
    int32_t sentences = 20;
    int32_t first_sentence = 1;  // number of the first sentence file (-s range)
    int32_t frames = 200;        // frames per sentence
    int32_t leaves = 4;          // leaves (1 to 1024), each with its distid, per phone tree
    int32_t bands = 50;          // -b
    uint64_t seed = 1;
    double unclean = 0.1;           // chance that a frame is unclean
    double separation = 12.0;       // least distance of two centres of a phone, in spreads
    double spread = 100.0;          // standard deviation of every component
    double neighbour_weight = 0.0;  // -0.25 to 0.25, rounded to a multiple of 1/1024
    // Options of the run written into train.dat.
    std::string metric = "D-D";           // -M
    std::optional<int32_t> max_clusters;  // -x; the leaf count when absent
    int32_t min_vectors = 5;              // -y
    int32_t iterations = 5;               // -I
    int32_t threshold = 1;                // -T
    bool priors = true;                   // false: an empty -i and no prior file
    bool use_sp = false;                  // -w
};

// Label of one frame of a sentence.
struct FrameLabel {
    uint16_t phone = 0;  // 0: the frame is in no phone's lists
    uint16_t distid = 0;
    bool clean = true;
};

struct SentenceData {
    std::vector<Frame> frames;
    std::vector<FrameLabel> labels;  // one per frame
};

struct Corpus {
    CorpusOptions options;
    std::vector<TreeRecord> trees;              // tree p for phone p, in phone order
    std::vector<FlpRecord> flp;                 // record i - 1 describes distid i
    std::vector<std::vector<int16_t>> centres;  // per distid (index distid - 1), 50 values
    std::vector<SentenceData> sentences;        // sentence s is file number first + s
    SecondRotationFile second_rotation;
    FirstRotationFile first_rotation;
};

struct PhoneCounts {
    int32_t clean = 0;
    int32_t unclean = 0;
};

// One planted cluster: the frames whose label carries its distid. The means
// and the spread are of the rotated vectors, in the program's fixed point.
struct PlantedCluster {
    int32_t distid = 0;
    int32_t phone = 0;
    int32_t clean = 0;
    int32_t unclean = 0;
    std::vector<double> clean_mean;  // of the clean frames
    std::vector<double> mean;        // of the clean and unclean frames
    double spread = 0.0;             // root of the mean of the 50 component variances, all frames
};

struct CorpusSummary {
    std::string corpus;
    int32_t bands = 0;
    int32_t longest_sentence = 0;
    int64_t frames = 0;                    // frames of all sentence files
    std::vector<PhoneCounts> phones;       // index p - 1
    std::vector<PlantedCluster> clusters;  // index distid - 1
};

// Edits for tests that need a cluster of a given size or shape.
// Keeps the first keep clean frames of distid (in sentence and frame order)
// in the lists and takes the later ones out of every list; returns the
// clean frames of distid left listed.
int32_t LimitCleanFrames(Corpus& corpus, uint16_t distid, int32_t keep);
// Gives every frame labelled distid, clean or unclean, the values of frame
// (bands values): with no neighbour weight its rotated vectors are then all
// equal, so its statistics are singular.
void SetClusterFrames(Corpus& corpus, uint16_t distid, const Frame& frame);

// Throws std::invalid_argument when an option is outside what the program's
// files can hold (16-bit sentence and frame numbers, 65535 distids, the
// splice buffer of 4,096,000 bytes, list buffers of 2,048,000 frames).
Corpus BuildCorpus(const CorpusOptions& options);
// The train.dat of the corpus, one option per line, paths relative to the
// corpus folder.
std::string TrainDatText(const CorpusOptions& options);
// Writes the corpus into dir (created when absent) and returns its summary,
// which planted.txt also holds. Labels are written as they stand, so a test
// can plant faults; distids outside 1 to n count for no cluster.
CorpusSummary WriteCorpus(const std::string& dir, const Corpus& corpus);
inline CorpusSummary GenerateCorpus(const std::string& dir, const CorpusOptions& options) {
    return WriteCorpus(dir, BuildCorpus(options));
}

// The rotated vectors of a corpus, computed independently of the program:
// the splice window f - 4 to f + 4 clamped into the sentence, the second
// rotation's entries in 16-bit fixed point (x * 29491.2 / A rounded half away
// from zero, A the largest absolute entry), 32-bit sums shifted right by 15.
class ReferenceRotation {
  public:
    explicit ReferenceRotation(const SecondRotationFile& rotation);
    std::vector<int16_t> Rotated(const SentenceData& sentence, int32_t f) const;

  private:
    const SecondRotationFile& rotation_;
    std::vector<int16_t> entries_;
};

std::string PlantedText(const CorpusSummary& summary);
// Throws std::runtime_error for a text that PlantedText did not make.
CorpusSummary ParsePlanted(const std::string& text);
