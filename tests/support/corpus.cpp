/*
 * Generates a synthetic corpus of 16-bit frames scattered around known cluster centres and writes
 * it as the input files of a training run. BuildCorpus checks the options, then draws trees,
 * centres and labelled sentences from one random stream. LimitCleanFrames and SetClusterFrames may
 * change the result before WriteCorpus stores it; WriteCorpus takes its counts and means from the
 * labels and frames as they then are. Distids tie the parts together: they count from 1 across the
 * phones, and entry distid - 1 of the centres, the flp list and the clusters belongs to them.
 * PlantedText and ParsePlanted turn the resulting summary into text and back.
 */
#include "corpus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "corpus_random.h"
#include "member_names.h"
#include "phone_stanzas.h"
#include "prior_files.h"
#include "sequence_files.h"
#include "tempdir.h"

namespace {

// Frames on either side of the centre one; the rotation window is therefore 2 x 4 + 1 = 9 frames.
constexpr int kHalfWidth = 4;
constexpr int kWindow = 2 * kHalfWidth + 1;
// Length range, in frames, of a run that keeps one phone and distid.
constexpr int kSegmentMin = 3;
constexpr int kSegmentMax = 12;
// File values stay within this bound, so that 9 weighted terms of at most
// 1.25 x 0.9 of it fit the rotation's 32-bit sum and 16-bit result.
constexpr double kValueLimit = 10000.0;
// Least half-width of the range for centres, so that a spread or separation of 0 does not put all
// centres on one point.
constexpr double kCentreRangeFloor = 1000.0;
// The program's buffer limits that bound a corpus it can run.
constexpr int64_t kBlockBytes = 4096000;
constexpr int32_t kMaxNumber16 = 32767;

[[noreturn]] void Refuse(const std::string& what) {
    throw std::invalid_argument(what);
}

// Half-width R of the range centre components are drawn from. Separation 10 with spread 300 gives
// 0.35 x 3000 = 1050, so centres typically lie about 6000 apart where 3000 is asked for.
double CentreRange(const CorpusOptions& o) {
    // Uniform components in [-R, R] lie about 5.8 R apart in 50 dimensions,
    // twice the least distance asked for; closer draws are drawn again.
    return std::max(kCentreRangeFloor, std::ceil(0.35 * o.separation * o.spread));
}

// Throws on the first option outside its limits; the drawing code relies on these limits and does
// not check again. Products and sums are formed in 64 bits, so large options cannot overflow
// before they are compared.
void CheckOptions(const CorpusOptions& o) {
    if (o.corpus.empty() || o.corpus.size() > 9 ||
        !std::all_of(o.corpus.begin(), o.corpus.end(), [](char c) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        }))
        Refuse("the corpus name must be 1 to 9 letters, digits, '_' or '-'");
    if (o.version.empty() || o.version.size() > 9 ||
        o.version.find_first_of("/$\\") != std::string::npos)
        Refuse("the version name must be 1 to 9 characters without '/', '\\' or '$'");
    if (o.phones < 1 || o.phones > kMaxNumber16) Refuse("phones must be 1 to 32767");
    // A tree of L leaves is at most L levels deep, within the reader's 1024.
    if (o.leaves < 1 || o.leaves > 1024) Refuse("leaves must be 1 to 1024");
    // Distids are stored as uint16_t and start at 1, hence at most 65535 of them.
    if (static_cast<int64_t>(o.phones) * o.leaves > 65535)
        Refuse("phones x leaves is the distid count, which must not exceed 65535");
    if (o.sentences < 1 || o.first_sentence < 0 ||
        static_cast<int64_t>(o.first_sentence) + o.sentences - 1 > kMaxNumber16)
        Refuse("sentence numbers (first to first + sentences - 1) must lie in 0 to 32767");
    if (o.frames < 1 || o.frames > kMaxNumber16) Refuse("frames per sentence must be 1 to 32767");
    // The second rotation reads bands 0 to 49, one for each output component.
    if (o.bands < kRotatedDimension) Refuse("bands must be at least 50");
    // The 8 extra frames are the window's two sides, and a value takes 2 bytes. With 100 bands a
    // sentence may have 4,096,000 / 200 - 8 = 20,472 frames.
    if ((static_cast<int64_t>(o.frames) + 2 * kHalfWidth) * o.bands * 2 > kBlockBytes)
        Refuse("(frames + 8) x bands x 2 must not exceed 4,096,000 bytes (the splice buffer)");
    // Written as a negated range test so that NaN, for which every such comparison is false, is
    // refused too. The tests below do the same.
    if (!(o.unclean >= 0.0 && o.unclean <= 1.0)) Refuse("the unclean share must be 0 to 1");
    if (!(o.spread >= 0.0) || !(o.separation >= 0.0))
        Refuse("spread and separation must not be negative");
    // With this limit the nine weights add up to at most 1 + 8 x 0.25 = 3. For values of 10000 the
    // fixed-point sum is then about 885 million, within 32 bits, and about 27000 after the shift
    // by 15, within 16 bits.
    if (!(std::fabs(o.neighbour_weight) <= 0.25))
        Refuse("the neighbour weight must be -0.25 to 0.25");
    // Leaves room for six spreads around the outermost centre, so that the clamp in Draw hardly
    // ever changes a value.
    if (CentreRange(o) + 6.0 * o.spread > kValueLimit)
        Refuse("centres and spread reach beyond +-10000; lower the separation or the spread");
}

// Splits the leaves at random, at least one to each side, and numbers them from left to right. A
// phone's distids are therefore consecutive: with 3 leaves per phone, phone 2 has 4 to 6.
// DrawSentences computes distids on that basis.
NodeRecord RandomTree(CorpusRandom& rng, uint16_t& next_distid, int32_t leaves) {
    if (leaves == 1) return NodeRecord::Leaf(next_distid++);
    const int32_t left = static_cast<int32_t>(rng.Between(1, leaves - 1));
    // The two sides are built in separate statements because the order in which call arguments are
    // evaluated is not fixed; it would change both the random draws and the numbering.
    NodeRecord l = RandomTree(rng, next_distid, left);
    NodeRecord r = RandomTree(rng, next_distid, leaves - left);
    return NodeRecord::Internal(std::move(l), std::move(r));
}

// Euclidean distance of two vectors of equal length. The difference is taken in double, so it
// cannot leave the 16-bit range.
double Distance(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Draws one centre per distid, in distid order, so that centres[distid - 1] is the right one. Only
// centres of the same phone are kept apart; those of different phones may lie close together.
void PlantCentres(Corpus& c, CorpusRandom& rng) {
    const CorpusOptions& o = c.options;
    const int64_t range = static_cast<int64_t>(CentreRange(o));
    const double least = o.separation * o.spread;
    for (int32_t p = 0; p < o.phones; ++p) {
        const size_t first = c.centres.size();
        for (int32_t leaf = 0; leaf < o.leaves; ++leaf) {
            std::vector<int16_t> centre(kRotatedDimension);
            for (int attempt = 0;; ++attempt) {
                // Gives up after 1000 rejected draws instead of looping for ever on a separation
                // that cannot be met.
                if (attempt == 1000) Refuse("cannot place the centres the separation asks for");
                for (int16_t& v : centre) v = static_cast<int16_t>(rng.Between(-range, range));
                bool apart = true;
                for (size_t other = first; other < c.centres.size() && apart; ++other)
                    apart = Distance(centre, c.centres[other]) >= least;
                if (apart) break;
            }
            c.centres.push_back(std::move(centre));
        }
    }
}

// One component, normally distributed around the centre. It is clamped before rounding, so the
// conversion to 16 bits cannot overflow.
int16_t Draw(CorpusRandom& rng, double centre, double spread) {
    const double v = std::clamp(centre + spread * rng.Normal(), -kValueLimit, kValueLimit);
    return static_cast<int16_t>(std::lround(v));
}

// Fills each sentence with runs of 3 to 12 frames that share a phone and distid; the last run is
// cut at the sentence length. Frames and labels are added in pairs and stay parallel, which the
// later functions rely on.
void DrawSentences(Corpus& c, CorpusRandom& rng) {
    const CorpusOptions& o = c.options;
    c.sentences.resize(o.sentences);
    for (SentenceData& s : c.sentences) {
        s.frames.reserve(o.frames);
        s.labels.reserve(o.frames);
        while (static_cast<int32_t>(s.frames.size()) < o.frames) {
            const int64_t length = rng.Between(kSegmentMin, kSegmentMax);
            const auto phone = static_cast<uint16_t>(rng.Between(1, o.phones));
            // Phone 3 with 4 leaves gives 2 x 4 + (1 to 4), that is distids 9 to 12.
            const auto distid =
                static_cast<uint16_t>((phone - 1) * o.leaves + rng.Between(1, o.leaves));
            const std::vector<int16_t>& centre = c.centres[distid - 1];
            for (int64_t i = 0; i < length && static_cast<int32_t>(s.frames.size()) < o.frames;
                 ++i) {
                // Drawn per frame, so clean and unclean frames mix within a run.
                const bool clean = rng.Uniform() >= o.unclean;
                Frame frame(o.bands);
                // Bands beyond the first 50 have no planted centre and carry only noise around 0.
                for (int32_t b = 0; b < o.bands; ++b)
                    frame[b] = Draw(rng, b < kRotatedDimension ? centre[b] : 0.0, o.spread);
                s.frames.push_back(std::move(frame));
                s.labels.push_back({phone, distid, clean});
            }
        }
    }
}

void MakeRotations(Corpus& c) {
    const CorpusOptions& o = c.options;
    // Rounded to a multiple of 1/1024, which a float holds exactly: 0.1 becomes 102/1024.
    const float neighbour = static_cast<float>(std::round(o.neighbour_weight * 1024.0) / 1024.0);
    SecondRotationFile& r2 = c.second_rotation;
    r2.n = kRotatedDimension;
    r2.m = kWindow;
    // Output j reads band j over the window, with weight 1 for the centre frame and the neighbour
    // weight for the other eight. Weights are stored as nine in a row per output, the layout
    // ReferenceRotation indexes with o * m + t.
    for (int j = 0; j < kRotatedDimension; ++j) {
        r2.eigenvalues.push_back(static_cast<float>(kRotatedDimension - j));
        r2.indexes.push_back(static_cast<int16_t>(j));
        for (int t = 0; t < kWindow; ++t)
            r2.eigenvectors.push_back(t == kHalfWidth ? 1.0f : neighbour);
    }
    // The run uses the first rotation only for its scale factor (0.9 over the
    // largest entry), which with the second rotation's scales the adapter's
    // fixed-point weights and constants. Entries of 1000 keep those inside
    // their 16-bit range for clusters of the spreads generated here; entries
    // of 1 would clamp every weight to 32767.
    constexpr float kFirstRotationEntry = 1000.0f;
    FirstRotationFile& r1 = c.first_rotation;
    r1.n = o.bands;
    for (int32_t i = 0; i < o.bands; ++i) {
        r1.eigenvalues.push_back(static_cast<float>(o.bands - i));
        for (int32_t j = 0; j < o.bands; ++j)
            r1.eigenvectors.push_back(i == j ? kFirstRotationEntry : 0.0f);
    }
}

// The lists of one phone. Equal positions in the three clean and alignment lists describe the same
// frame, as do equal positions in the two unclean ones.
struct ListFiles {
    std::vector<int32_t> clean_snts, clean_frms, alignments, unclean_snts, unclean_frms;
};

std::string Joined(const std::string& dir, const char* name) {
    return (std::filesystem::path(dir) / name).string();
}

// Integer sums keep the totals exact. They need 64 bits because one squared 16-bit value can reach
// 2^30. The initializers name the vector type because plain braces would make a vector with the
// single element 50.
struct ClusterSums {
    std::vector<int64_t> clean = std::vector<int64_t>(kRotatedDimension);
    std::vector<int64_t> all = std::vector<int64_t>(kRotatedDimension);
    std::vector<int64_t> squares = std::vector<int64_t>(kRotatedDimension);
};

// With a count of 0 the means are zeros rather than a division by zero, and still 50 values, the
// number ParsePlanted demands.
std::vector<double> Means(const std::vector<int64_t>& sums, int32_t count) {
    std::vector<double> means(sums.size(), 0.0);
    if (count > 0)
        for (size_t i = 0; i < sums.size(); ++i) means[i] = static_cast<double>(sums[i]) / count;
    return means;
}

}  // namespace

// The parts draw from the same generator, so changing the order of these calls changes the corpus
// a given seed produces.
Corpus BuildCorpus(const CorpusOptions& options) {
    CheckOptions(options);
    Corpus c;
    c.options = options;
    CorpusRandom rng(options.seed);
    uint16_t next_distid = 1;
    for (int32_t p = 1; p <= options.phones; ++p) {
        c.trees.push_back({static_cast<uint16_t>(p), RandomTree(rng, next_distid, options.leaves)});
        // Adds one entry per leaf in the order the distids were given out, so entry distid - 1
        // names the phone. WriteCorpus looks the phone up this way.
        for (int32_t leaf = 1; leaf <= options.leaves; ++leaf)
            c.flp.push_back({static_cast<uint16_t>(p), static_cast<uint16_t>(leaf), 0});
    }
    PlantCentres(c, rng);
    DrawSentences(c, rng);
    MakeRotations(c);

    // This limit depends on the draw and cannot be checked from the options, so the frames of each
    // phone are counted afterwards, clean and unclean together.
    std::vector<int64_t> per_phone(options.phones, 0);
    for (const SentenceData& s : c.sentences)
        for (const FrameLabel& l : s.labels) ++per_phone[l.phone - 1];
    for (int64_t n : per_phone)
        if (n > kBlockBytes / 2)
            Refuse("a phone holds more than 2,048,000 frames, more than a list buffer holds");
    return c;
}

// Keeps the first clean frames of a cluster, in sentence order, and takes the others out of the
// lists by setting their phone to 0, which WriteCorpus skips. The frames stay in the vector files
// and unclean ones are not touched. With 5 clean frames and a limit of 3 it returns 3; with only 2
// it returns 2.
int32_t LimitCleanFrames(Corpus& corpus, uint16_t distid, int32_t keep) {
    int32_t kept = 0;
    for (SentenceData& s : corpus.sentences)
        for (FrameLabel& label : s.labels) {
            // Frames already taken out have phone 0 and must not count as kept when the function
            // is called again.
            if (label.phone == 0 || label.distid != distid || !label.clean) continue;
            if (kept < keep)
                ++kept;
            else
                label.phone = 0;
        }
    return kept;
}

// Overwrites the frames of a cluster whatever their phone or clean flag. The new frame needs as
// many values as the corpus has bands. Rotated vectors at the edge of a run can still differ,
// since their window reaches into neighbouring runs.
void SetClusterFrames(Corpus& corpus, uint16_t distid, const Frame& frame) {
    for (SentenceData& s : corpus.sentences)
        for (size_t f = 0; f < s.frames.size(); ++f)
            if (s.labels[f].distid == distid) s.frames[f] = frame;
}

// One option per line, its letter directly followed by the value. The sentence range includes both
// ends: 10 sentences from 5 give "-s5-14". Without a cluster maximum the number of leaves is used,
// and without priors "-i" stands alone.
std::string TrainDatText(const CorpusOptions& o) {
    namespace cp = corpus_paths;
    std::ostringstream t;
    t << "-n" << o.version << "\n"
      << "-c" << o.corpus << "\n"
      << "-v" << cp::kVectors << "\n"
      << "-a" << cp::kAlignments << "\n"
      << "-m" << cp::kFlpMap << "\n"
      << "-f" << cp::kPhones << "\n"
      << "-t" << cp::kForest << "\n"
      << "-k" << cp::kMeans << "\n"
      << "-g" << cp::kCovars << "\n"
      << "-x" << o.max_clusters.value_or(o.leaves) << "\n"
      << "-y" << o.min_vectors << "\n"
      << "-i" << (o.priors ? cp::kPriors : "") << "\n"
      << "-s" << o.first_sentence << "-" << o.first_sentence + o.sentences - 1 << "\n"
      << "-p" << cp::kCleanSnts << "\n"
      << "-o" << cp::kCleanFrms << "\n"
      << "-b" << o.bands << "\n"
      << "-r" << cp::kSecondRotation << "\n"
      << "-M" << o.metric << "\n"
      << "-I" << o.iterations << "\n"
      << "-T" << o.threshold << "\n";
    if (o.use_sp) t << "-w\n";
    t << "-e" << cp::kFirstRotation << "\n"
      << "-P" << cp::kUncleanSnts << "\n"
      << "-E" << cp::kUncleanFrms << "\n";
    return t.str();
}

// Converts the weights to 16-bit fixed point, scaled so that the largest magnitude becomes 0.9 x
// 32768 = 29491.2. A weight of 1 is stored as 29491 and 0.25 as 7373. A matrix of zeros stays zero
// instead of being divided by 0.
ReferenceRotation::ReferenceRotation(const SecondRotationFile& rotation) : rotation_(rotation) {
    double largest = 0.0;
    for (float x : rotation.eigenvectors)
        largest = std::max(largest, std::fabs(static_cast<double>(x)));
    for (float x : rotation.eigenvectors) {
        const double scaled = largest > 0.0 ? x * (29491.2 / largest) : 0.0;
        entries_.push_back(static_cast<int16_t>(std::clamp(std::round(scaled), -32768.0, 32767.0)));
    }
}

// Computes the rotated vector of frame f in integer arithmetic. The sentence must have at least
// one frame, because the clamp needs a valid range.
std::vector<int16_t> ReferenceRotation::Rotated(const SentenceData& sentence, int32_t f) const {
    const int32_t m = rotation_.m;
    const auto frames = static_cast<int32_t>(sentence.frames.size());
    std::vector<int16_t> out(kRotatedDimension);
    for (int o = 0; o < kRotatedDimension; ++o) {
        int64_t sum = 0;
        for (int32_t t = 0; t < m; ++t) {
            // Frames outside the sentence are replaced by its first or last one: for f = 0, the
            // window reads frame 0 five times and then frames 1 to 4.
            const int32_t frame = std::clamp(f - kHalfWidth + t, 0, frames - 1);
            sum += static_cast<int64_t>(entries_[o * m + t]) *
                   sentence.frames[frame][rotation_.indexes[o]];
        }
        // A 32-bit sum, shifted right arithmetically, kept as 16 bits.
        out[o] = static_cast<int16_t>(static_cast<int32_t>(sum) >> 15);
    }
    return out;
}

// Writes the whole directory and returns the summary that is also stored as text. Statistics come
// from the rotated vectors of the labelled frames, not from the planted centres, so rounding, the
// neighbour weight and later edits show in them.
CorpusSummary WriteCorpus(const std::string& dir, const Corpus& c) {
    namespace cp = corpus_paths;
    const CorpusOptions& o = c.options;
    for (const char* folder :
         {cp::kVectors, cp::kAlignments, cp::kCleanSnts, cp::kCleanFrms, cp::kUncleanSnts,
          cp::kUncleanFrms, cp::kMeans, cp::kCovars, cp::kLogs})
        std::filesystem::create_directories(Joined(dir, folder));

    std::vector<std::string> names;
    for (int32_t p = 1; p <= o.phones; ++p) names.push_back("ph" + std::to_string(p));
    WritePhoneStanzaFile(Joined(dir, cp::kPhones), NumberedPhones(names));
    WriteForestFile(Joined(dir, cp::kForest), o.phones + 1, c.trees);
    WriteFlpMapFile(Joined(dir, cp::kFlpMap), c.flp);
    WriteSecondRotationFile(Joined(dir, cp::kSecondRotation), c.second_rotation);
    WriteFirstRotationFile(Joined(dir, cp::kFirstRotation), c.first_rotation);

    CorpusSummary summary;
    summary.corpus = o.corpus;
    summary.bands = o.bands;
    summary.phones.resize(o.phones);
    const auto distids = static_cast<int32_t>(c.flp.size());
    summary.clusters.resize(distids);
    std::vector<ClusterSums> sums(distids);
    std::vector<ListFiles> lists(o.phones);
    const ReferenceRotation rotation(c.second_rotation);

    for (size_t s = 0; s < c.sentences.size(); ++s) {
        const SentenceData& sentence = c.sentences[s];
        // The file is numbered from first_sentence, while the lists below hold the position s
        // counted from 0. With first sentence 100, the third one is stored under 102 and listed as
        // 2.
        WriteVectorFile(MemberName(Joined(dir, cp::kVectors), o.corpus,
                                   o.first_sentence + static_cast<int32_t>(s)),
                        sentence.frames);
        const auto frames = static_cast<int32_t>(sentence.frames.size());
        summary.longest_sentence = std::max(summary.longest_sentence, frames);
        summary.frames += frames;
        for (int32_t f = 0; f < frames; ++f) {
            const FrameLabel& label = sentence.labels[f];
            // A frame taken out by LimitCleanFrames has phone 0. It is in the vector file and in
            // the total of frames, but in no list, count or mean.
            if (label.phone < 1 || label.phone > o.phones) continue;
            ListFiles& l = lists[label.phone - 1];
            PhoneCounts& counts = summary.phones[label.phone - 1];
            if (label.clean) {
                l.clean_snts.push_back(static_cast<int32_t>(s));
                l.clean_frms.push_back(f);
                l.alignments.push_back(label.distid);
                ++counts.clean;
            } else {
                l.unclean_snts.push_back(static_cast<int32_t>(s));
                l.unclean_frms.push_back(f);
                ++counts.unclean;
            }
            // A distid without a cluster still has its list entry, but nothing to add its vector
            // to.
            if (label.distid < 1 || label.distid > distids) continue;
            PlantedCluster& cluster = summary.clusters[label.distid - 1];
            ClusterSums& sum = sums[label.distid - 1];
            const std::vector<int16_t> v = rotation.Rotated(sentence, f);
            (label.clean ? cluster.clean : cluster.unclean)++;
            for (int i = 0; i < kRotatedDimension; ++i) {
                if (label.clean) sum.clean[i] += v[i];
                sum.all[i] += v[i];
                sum.squares[i] += static_cast<int64_t>(v[i]) * v[i];
            }
        }
    }

    for (int32_t d = 0; d < distids; ++d) {
        PlantedCluster& cluster = summary.clusters[d];
        cluster.distid = d + 1;
        cluster.phone = c.flp[d].phone;
        const int32_t all = cluster.clean + cluster.unclean;
        cluster.clean_mean = Means(sums[d].clean, cluster.clean);
        cluster.mean = Means(sums[d].all, all);
        // Spread is the root of the variance averaged over the 50 components, where each variance
        // is the mean square minus the squared mean: values 1 and 3 give 5 - 4 = 1.
        double variance = 0.0;
        if (all > 0)
            for (int i = 0; i < kRotatedDimension; ++i)
                variance += static_cast<double>(sums[d].squares[i]) / all -
                            cluster.mean[i] * cluster.mean[i];
        // Rounding can leave a tiny negative variance when all vectors are equal; without the
        // lower bound the root would be NaN.
        cluster.spread = std::sqrt(std::max(0.0, variance / kRotatedDimension));
    }

    // Five files are written for every phone, even where a list is empty.
    for (int32_t p = 1; p <= o.phones; ++p) {
        const ListFiles& l = lists[p - 1];
        auto write = [&](const char* folder, const std::vector<int32_t>& values) {
            WriteSequenceFile(MemberName(Joined(dir, folder), o.corpus, p), values);
        };
        write(cp::kCleanSnts, l.clean_snts);
        write(cp::kCleanFrms, l.clean_frms);
        write(cp::kAlignments, l.alignments);
        write(cp::kUncleanSnts, l.unclean_snts);
        write(cp::kUncleanFrms, l.unclean_frms);
    }

    // A phone's prior is its share of the listed frames, clean and unclean: 30 of 120 give 0.25.
    // Without any listed frames the priors are 0.
    if (o.priors) {
        int64_t total = 0;
        for (const PhoneCounts& p : summary.phones) total += p.clean + p.unclean;
        std::vector<float> priors;
        for (const PhoneCounts& p : summary.phones)
            priors.push_back(
                total > 0 ? static_cast<float>(static_cast<double>(p.clean + p.unclean) / total)
                          : 0.0f);
        WritePriorFile(Joined(dir, cp::kPriors), priors);
    }
    WriteFileText(Joined(dir, cp::kTrainDat), TrainDatText(o));
    WriteFileText(Joined(dir, cp::kPlanted), PlantedText(summary));
    return summary;
}

namespace {

// Writes a key and its values on one line with four decimals, so a summary read back matches only
// to that precision.
void PutValues(std::ostringstream& out, const char* key, const std::vector<double>& values) {
    out << key;
    char text[32];
    for (double v : values) {
        std::snprintf(text, sizeof text, " %.4f", v);
        out << text;
    }
    out << "\n";
}

// Reports bad file content as runtime_error, unlike Refuse, which throws invalid_argument for bad
// options.
[[noreturn]] void BadPlanted(int line, const std::string& why) {
    throw std::runtime_error("planted.txt line " + std::to_string(line) + ": " + why);
}

}  // namespace

// Writes the form ParsePlanted reads: phones and clusters in rising order from 1, and each cluster
// line followed by its two lines of means. The heading lines start with '#' so that the parser
// passes over them.
std::string PlantedText(const CorpusSummary& s) {
    std::ostringstream out;
    out << "# Planted clusters of a synthetic corpus. Per distid: its phone, its\n"
           "# clean and unclean frames, the spread of its rotated vectors, the mean\n"
           "# rotated vector of its clean frames and of all its frames.\n";
    out << "corpus " << s.corpus << "\n"
        << "bands " << s.bands << "\n"
        << "longest " << s.longest_sentence << "\n"
        << "frames " << s.frames << "\n";
    for (size_t p = 0; p < s.phones.size(); ++p)
        out << "phone " << p + 1 << " clean " << s.phones[p].clean << " unclean "
            << s.phones[p].unclean << "\n";
    char spread[32];
    for (const PlantedCluster& c : s.clusters) {
        std::snprintf(spread, sizeof spread, "%.4f", c.spread);
        out << "cluster " << c.distid << " phone " << c.phone << " clean " << c.clean << " unclean "
            << c.unclean << " spread " << spread << "\n";
        PutValues(out, "clean-mean", c.clean_mean);
        PutValues(out, "mean", c.mean);
    }
    return out.str();
}

// Reads line by line; a line of means belongs to the cluster line read last. Anything unknown,
// incomplete or out of order throws with the line number, which the helpers below see because they
// capture it by reference.
CorpusSummary ParsePlanted(const std::string& text) {
    CorpusSummary s;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto expect = [&](std::istringstream& fields, const char* word) {
        std::string got;
        if (!(fields >> got) || got != word) BadPlanted(number, std::string("expected ") + word);
    };
    // Reads numbers until one fails, at the end of the line or at a word, and accepts exactly 50.
    // This leaves the stream in the failed state, so the callers skip the check at the end of the
    // loop.
    auto values = [&](std::istringstream& fields) {
        std::vector<double> v;
        double x;
        while (fields >> x) v.push_back(x);
        if (v.size() != kRotatedDimension) BadPlanted(number, "expected 50 values");
        if (s.clusters.empty()) BadPlanted(number, "values before any cluster");
        return v;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "corpus") {
            fields >> s.corpus;
        } else if (key == "bands") {
            fields >> s.bands;
        } else if (key == "longest") {
            fields >> s.longest_sentence;
        } else if (key == "frames") {
            fields >> s.frames;
        } else if (key == "phone") {
            int32_t p = 0;
            PhoneCounts counts;
            fields >> p;
            expect(fields, "clean");
            fields >> counts.clean;
            expect(fields, "unclean");
            fields >> counts.unclean;
            // The position in the vector stands for the phone number, so a gap or a repeated
            // number would shift the phones after it.
            if (p != static_cast<int32_t>(s.phones.size()) + 1)
                BadPlanted(number, "phones out of order");
            s.phones.push_back(counts);
        } else if (key == "cluster") {
            PlantedCluster c;
            fields >> c.distid;
            expect(fields, "phone");
            fields >> c.phone;
            expect(fields, "clean");
            fields >> c.clean;
            expect(fields, "unclean");
            fields >> c.unclean;
            expect(fields, "spread");
            fields >> c.spread;
            if (c.distid != static_cast<int32_t>(s.clusters.size()) + 1)
                BadPlanted(number, "clusters out of order");
            s.clusters.push_back(c);
        } else if (key == "clean-mean") {
            // Since C++17 the right side of an assignment is evaluated first, so values() refuses
            // a line without a cluster before back() is called on an empty vector.
            s.clusters.back().clean_mean = values(fields);
            continue;
        } else if (key == "mean") {
            s.clusters.back().mean = values(fields);
            continue;
        } else {
            BadPlanted(number, "unknown key " + key);
        }
        // A failed stream stays failed, so one check covers the reads above. It catches a missing
        // last number, as in "frames" alone; a bad number in the middle of a line already makes
        // the next expect() throw.
        if (fields.fail()) BadPlanted(number, "a number is missing");
    }
    // Missing means can only be noticed once the text has ended, so the line number reported here
    // is that of the last line.
    for (const PlantedCluster& c : s.clusters)
        if (c.mean.size() != kRotatedDimension || c.clean_mean.size() != kRotatedDimension)
            BadPlanted(number, "cluster " + std::to_string(c.distid) + " lacks its means");
    return s;
}
