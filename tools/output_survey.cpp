#include "output_survey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "corpus.h"
#include "means_files.h"
#include "stanza/phones.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMeansRecord = 2 * kRotatedDimension;
constexpr int32_t kDiagonalEntries = kRotatedDimension;
constexpr int32_t kFullEntries = kRotatedDimension * (kRotatedDimension + 1) / 2;

int64_t CovarRecord(int32_t entries) {
    return (static_cast<int64_t>(entries) + 2) * 4;
}

std::string InFolder(const std::string& dir, const std::string& path) {
    return fs::path(path).is_absolute() ? path : (fs::path(dir) / path).string();
}

struct Member {
    int64_t bytes = 0;
    std::string path;
};

// The members of a file set folder by phone number. A member is named
// <corpus, at most 8 characters>.<three to five digits>.
std::map<int32_t, Member> Members(const std::string& folder, const std::string& corpus) {
    std::map<int32_t, Member> members;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return members;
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
        members[std::stoi(digits)] = {static_cast<int64_t>(e.file_size(ec)), e.path().string()};
    }
    return members;
}

std::string Bytes(int64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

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

void CheckCovars(PhoneOutput& out, int32_t expected) {
    const int64_t bytes = *out.covars_bytes;
    std::vector<int32_t> kinds;
    if (expected > 0) {
        kinds = {expected};
    } else if (out.prototypes > 0 && bytes % (4 * static_cast<int64_t>(out.prototypes)) == 0) {
        kinds = {static_cast<int32_t>(bytes / out.prototypes / 4 - 2)};
    } else {
        kinds = {kDiagonalEntries, kFullEntries};
    }
    for (int32_t entries : kinds) {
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

double Distance(const std::vector<int16_t>& prototype, const std::vector<double>& mean) {
    double sum = 0.0;
    for (size_t i = 0; i < mean.size(); ++i) {
        const double d = prototype[i] - mean[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace

SurveyTarget RunFolderTarget(const std::string& dir) {
    const std::string train_dat = (fs::path(dir) / "train.dat").string();
    if (!FileExists(train_dat)) throw std::runtime_error("no train.dat in " + dir);
    std::map<std::string, std::string> values;  // the later of two lines wins, as in a run
    std::istringstream lines(ReadFileText(train_dat));
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= 2 && line[0] == '-') values[line.substr(0, 2)] = line.substr(2);
    auto value = [&](const char* key) -> std::string {
        const auto it = values.find(key);
        if (it == values.end()) return "";
        if (it->second.find('$') != std::string::npos)
            throw std::runtime_error(std::string("the ") + key + " value of train.dat refers to " +
                                     "a variable; name the folders instead");
        return it->second;
    };

    SurveyTarget t;
    if (value("-k").empty()) throw std::runtime_error("train.dat gives no -k means path");
    t.means_folder = InFolder(dir, value("-k"));
    if (!value("-g").empty()) t.covars_folder = InFolder(dir, value("-g"));
    t.corpus = value("-c");
    const std::string metric = value("-M");
    if (metric.size() == 3) {
        if (metric[2] == 'E') t.entries = -1;
        if (metric[2] == 'D') t.entries = kDiagonalEntries;
        if (metric[2] == 'G') t.entries = kFullEntries;
    }
    if (!value("-f").empty()) {
        PhoneInventory phones;
        const int n = phones.load(InFolder(dir, value("-f")).c_str());
        if (n > 0) t.phones = n;
    }
    const std::string planted = (fs::path(dir) / corpus_paths::kPlanted).string();
    if (FileExists(planted)) t.planted = planted;
    return t;
}

SurveyReport SurveyOutputs(const SurveyTarget& target) {
    const std::map<int32_t, Member> means = Members(target.means_folder, target.corpus);
    const std::map<int32_t, Member> covars = target.entries == -1
                                                 ? std::map<int32_t, Member>{}
                                                 : Members(target.covars_folder, target.corpus);
    std::map<int32_t, std::vector<const PlantedCluster*>> planted;
    CorpusSummary summary;
    if (!target.planted.empty()) {
        summary = ParsePlanted(ReadFileText(target.planted));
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
        if (m != means.end()) out.means_bytes = m->second.bytes;
        if (c != covars.end()) out.covars_bytes = c->second.bytes;
        if (out.means_bytes) CheckMeans(out);
        if (out.covars_bytes) CheckCovars(out, target.entries);
        if (out.covars_bytes && !out.means_bytes)
            out.problems.push_back("a covariance file without a means file");
        if (out.means_bytes && !out.covars_bytes && target.entries > 0 &&
            !target.covars_folder.empty())
            out.problems.push_back("no covariance file beside the means file");
        if (out.prototypes > 0 && planted.count(p) != 0) {
            const std::vector<std::vector<int16_t>> protos =
                ReadMeansFile(m->second.path, kRotatedDimension);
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
        if (out.prototypes > 0) report.prototypes += out.prototypes;
        report.problems += static_cast<int32_t>(out.problems.size());
        report.phones.push_back(std::move(out));
    }
    return report;
}

std::string FormatReport(const SurveyTarget& target, const SurveyReport& report) {
    std::ostringstream out;
    char line[256];
    out << "Means folder:      " << target.means_folder << "\n";
    if (target.entries == -1)
        out << "Covariance folder: none (Euclidean output)\n";
    else if (!target.covars_folder.empty())
        out << "Covariance folder: " << target.covars_folder
            << (target.entries == kDiagonalEntries ? " (diagonal, 50 values per row)"
                : target.entries == kFullEntries   ? " (full, 1275 values per row)"
                                                   : "")
            << "\n";
    const bool planted = !target.planted.empty();
    std::snprintf(line, sizeof line, "%6s %11s %12s%s\n", "phone", "prototypes", "covariances",
                  planted ? "  planted distance" : "");
    out << line;
    auto count = [](bool present, int32_t n) {
        return !present ? std::string("-") : n < 0 ? std::string("?") : std::to_string(n);
    };
    for (const PhoneOutput& p : report.phones) {
        std::string distance;
        if (planted) {
            char d[32] = "-";
            if (p.planted_distance) std::snprintf(d, sizeof d, "%.2f", *p.planted_distance);
            distance = std::string(18 - std::min<size_t>(18, std::string(d).size()), ' ') + d;
        }
        std::snprintf(line, sizeof line, "%6d %11s %12s%s%s\n", p.phone,
                      count(p.means_bytes.has_value(), p.prototypes).c_str(),
                      count(p.covars_bytes.has_value(), p.covariances).c_str(), distance.c_str(),
                      p.means_bytes || p.covars_bytes ? "" : "  no output");
        out << line;
        for (const std::string& problem : p.problems) out << "       ! " << problem << "\n";
    }
    out << report.phones.size() << " phones, " << report.with_output << " with output files, "
        << report.prototypes << " prototypes, " << report.problems
        << (report.problems == 1 ? " problem\n" : " problems\n");
    if (planted)
        out << "Planted distance: the largest distance from a planted cluster mean of the phone\n"
               "to its nearest prototype (rotated units).\n";
    return out.str();
}
