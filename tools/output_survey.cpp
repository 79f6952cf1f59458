/*
 * Finds the means and covariance files of a run by phone number, derives row counts from their
 * byte sizes, and reads a file's values only when its size fits a format. SurveyOutputs collects
 * the phone numbers from the inventory or the planted clusters and from the files found. For each
 * phone CheckMeans must run before CheckCovars, which uses the prototype count the first one
 * leaves behind. Misfits become lines of text in the phone's problems, and the report adds up
 * their number.
 */
#include "output_survey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <sys/stat.h>

#include "corpus.h"
#include "covariance_files.h"
#include "labeler/cholesky.h"
#include "means_files.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMeansRecord = 2 * kRotatedDimension;
constexpr int32_t kDiagonalEntries = kRotatedDimension;
// One triangle of a symmetric matrix with its diagonal: 50 * 51 / 2 = 1275 values.
constexpr int32_t kFullEntries = kRotatedDimension * (kRotatedDimension + 1) / 2;

// The 2 counts the normalisation factor and the prior that go with each row: (50 + 2) * 4 = 208
// bytes, (1275 + 2) * 4 = 5108 bytes.
int64_t CovarRecord(int32_t entries) {
    return (static_cast<int64_t>(entries) + 2) * 4;
}

struct Member {
    int64_t bytes = 0;
    std::string path;
    int64_t time = 0;  // last written, seconds since the epoch
};

int64_t WriteTime(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

// The members of a file set folder by phone number. A member is named
// <corpus, at most 8 characters>.<three to five digits>.
std::map<int32_t, Member> Members(const std::string& folder, const std::string& corpus) {
    std::map<int32_t, Member> members;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return members;
    // An empty corpus gives an empty prefix, which turns the name test below off.
    const std::string prefix = corpus.substr(0, 8);
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.size() - dot - 1 < 3 || name.size() - dot - 1 > 5)
            continue;
        if (!prefix.empty() && name.substr(0, dot) != prefix) continue;
        const std::string digits = name.substr(dot + 1);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        // At most five digits reach std::stoi, so it cannot overflow. Leading zeros do not count:
        // .012 and .0012 share key 12, and the one visited last stays.
        members[std::stoi(digits)] = {static_cast<int64_t>(e.file_size(ec)), e.path().string(),
                                      WriteTime(e.path().string())};
    }
    return members;
}

std::string Bytes(int64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Needs means_bytes to be set. An empty or uneven file leaves prototypes at -1, which later steps
// take as no usable count.
void CheckMeans(PhoneOutput& out) {
    const int64_t bytes = *out.means_bytes;
    if (bytes == 0)
        out.problems.push_back("the means file is empty");
    else if (bytes % kMeansRecord != 0)
        out.problems.push_back("the means file of " + Bytes(bytes) +
                               " is not a whole number of 100-byte prototypes");
    else
        out.prototypes = static_cast<int32_t>(bytes / kMeansRecord);
}

// Settles which row lengths to try: the expected one, else the one implied by the prototype count,
// else both formats.
void CheckCovars(PhoneOutput& out, int32_t expected) {
    const int64_t bytes = *out.covars_bytes;
    std::vector<int32_t> kinds;
    if (expected > 0) {
        kinds = {expected};
    } else if (out.prototypes > 0 && bytes % (4 * static_cast<int64_t>(out.prototypes)) == 0) {
        // Solves the file size for the row length: 624 bytes for 3 prototypes give 624 / 3 / 4 - 2
        // = 50, a diagonal row.
        kinds = {static_cast<int32_t>(bytes / out.prototypes / 4 - 2)};
    } else {
        // Diagonal is tried first and wins when both fit: 265616 bytes could be 1277 diagonal or
        // 52 full records.
        kinds = {kDiagonalEntries, kFullEntries};
    }
    for (int32_t entries : kinds) {
        // A row length worked out from the sizes may be any number, so only the two real formats
        // pass. The test for bytes > 0 keeps an empty file from counting as zero whole records.
        if ((entries == kDiagonalEntries || entries == kFullEntries) && bytes > 0 &&
            bytes % CovarRecord(entries) == 0) {
            out.entries = entries;
            out.covariances = static_cast<int32_t>(bytes / CovarRecord(entries));
            break;
        }
    }
    if (out.covariances < 0) {
        std::string fits = expected > 0 ? std::to_string(CovarRecord(expected)) + "-byte"
                                        : "208-byte (diagonal) or 5108-byte (full)";
        out.problems.push_back("the covariance file of " + Bytes(bytes) +
                               " is not a whole number of " + fits + " records");
    } else if (out.prototypes >= 0 && out.covariances != out.prototypes) {
        out.problems.push_back("the covariance file holds " + std::to_string(out.covariances) +
                               " prototypes, the means file " + std::to_string(out.prototypes));
    }
}

// The variances of one covariance row: the inverse of each inverse
// variance, or the diagonal of the inverse of the inverse covariance, whose
// off-diagonal values the file holds doubled. False when a full row is not
// positive definite.
bool RowVariances(const std::vector<float>& row, std::vector<double>& variances) {
    variances.clear();
    if (static_cast<int32_t>(row.size()) == kDiagonalEntries) {
        for (float v : row) variances.push_back(1.0 / static_cast<double>(v));
        return true;
    }
    std::vector<double> packed(row.begin(), row.end());
    // Stopping at c < r leaves the diagonal as it is; only the doubled values are halved, which
    // restores the true matrix before it is factored.
    for (int32_t r = 0; r < kRotatedDimension; ++r)
        for (int32_t c = 0; c < r; ++c) packed[static_cast<size_t>(PackedIndex(r, c))] /= 2;
    // Both calls work in place, and the inversion runs only on a successful factor. Afterwards
    // packed holds the inverse, whose diagonal is read below; on failure variances stays empty.
    if (CholeskyFactor(packed.data(), kRotatedDimension) != 0 ||
        InvertFromFactor(packed.data(), kRotatedDimension) != 0)
        return false;
    for (int32_t r = 0; r < kRotatedDimension; ++r)
        variances.push_back(packed[static_cast<size_t>(PackedIndex(r, r))]);
    return true;
}

void ReadCovarianceValues(PhoneOutput& out, const std::string& path) {
    // Relies on CheckCovars having set entries to the row length that fitted.
    const CovarianceFile file = ReadCovarianceFile(path, out.entries);
    double sum = 0.0;
    for (float prior : file.priors) sum += prior;
    out.priors_sum = sum;
    std::vector<double> variances;
    for (const std::vector<float>& row : file.rows) {
        if (!RowVariances(row, variances)) continue;
        for (double v : variances) {
            // An unset bound takes the first variance. If no row can be inverted, both bounds stay
            // unset rather than showing a zero.
            if (!out.smallest_variance || v < *out.smallest_variance) out.smallest_variance = v;
            if (!out.largest_variance || v > *out.largest_variance) out.largest_variance = v;
        }
    }
}

// Euclidean distance over the length of mean, so the prototype must hold at least that many
// values.
double Distance(const std::vector<int16_t>& prototype, const std::vector<double>& mean) {
    double sum = 0.0;
    for (size_t i = 0; i < mean.size(); ++i) {
        const double d = prototype[i] - mean[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace

SurveyReport SurveyOutputs(const SurveyTarget& target) {
    const std::map<int32_t, Member> means = Members(target.means_folder, target.corpus);
    // With Euclidean output the folder is not even searched, so covariance files lying there are
    // not reported.
    const std::map<int32_t, Member> covars = target.entries == -1
                                                 ? std::map<int32_t, Member>{}
                                                 : Members(target.covars_folder, target.corpus);
    // The pointers lead into summary.clusters, so summary must live as long as this map and its
    // clusters must not be changed after the map is filled.
    std::map<int32_t, std::vector<const PlantedCluster*>> planted;
    CorpusSummary summary;
    if (!target.planted.empty()) {
        summary = ParsePlanted(ReadFileText(target.planted));
        // A cluster that received no frames is left out, since no prototype could have been
        // trained from it.
        for (const PlantedCluster& c : summary.clusters)
            if (c.clean + c.unclean > 0) planted[c.phone].push_back(&c);
    }

    // Every phone of the inventory (or of planted.txt), and any with files.
    std::set<int32_t> phones;
    const auto known =
        target.phones > 0 ? target.phones : static_cast<int32_t>(summary.phones.size());
    for (int32_t p = 1; p <= known; ++p) phones.insert(p);
    for (const auto& [p, member] : means) phones.insert(p);
    for (const auto& [p, member] : covars) phones.insert(p);

    SurveyReport report;
    for (int32_t p : phones) {
        PhoneOutput out;
        out.phone = p;
        const auto m = means.find(p);
        const auto c = covars.find(p);
        if (m != means.end()) {
            out.means_bytes = m->second.bytes;
            out.means_time = m->second.time;
        }
        if (c != covars.end()) {
            out.covars_bytes = c->second.bytes;
            out.covars_time = c->second.time;
        }
        if (out.means_bytes) CheckMeans(out);
        if (out.covars_bytes) CheckCovars(out, target.entries);
        if (out.covariances > 0) ReadCovarianceValues(out, c->second.path);
        if (out.covars_bytes && !out.means_bytes)
            out.problems.push_back("a covariance file without a means file");
        if (out.means_bytes && !out.covars_bytes && target.entries > 0 &&
            !target.covars_folder.empty())
            out.problems.push_back("no covariance file beside the means file");
        if (out.prototypes > 0 && planted.count(p) != 0) {
            const std::vector<std::vector<int16_t>> protos =
                ReadMeansFile(m->second.path, kRotatedDimension);
            // The worst of the nearest distances: if two clusters have their closest prototypes at
            // 2 and 7, the phone gets 7. Two clusters may share the same closest prototype.
            double worst = 0.0;
            for (const PlantedCluster* cluster : planted[p]) {
                double nearest = INFINITY;
                for (const std::vector<int16_t>& proto : protos)
                    nearest = std::min(nearest, Distance(proto, cluster->mean));
                worst = std::max(worst, nearest);
            }
            out.planted_distance = worst;
        }
        if (out.means_bytes || out.covars_bytes) ++report.with_output;
        // Skips the -1 of a phone without a whole count, which would otherwise lower the total.
        if (out.prototypes > 0) report.prototypes += out.prototypes;
        // Must be counted before out is moved into the report.
        report.problems += static_cast<int32_t>(out.problems.size());
        report.phones.push_back(std::move(out));
    }
    return report;
}
