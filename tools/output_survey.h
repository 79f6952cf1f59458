// The output survey: for every phone of a run, the number of prototypes
// in its means file and in its covariance file, and every size that does
// not fit the formats.
//
// Means file: P prototypes of 50 int16 little-endian values (100 bytes each).
// Covariance file: P rows of 50 (diagonal) or 1275 (full) float32 values,
// then P normalisation factors, then P priors: P x 208 or P x 5108 bytes.
//
// With a planted.txt of the synthetic corpus, each phone also gets the
// largest distance from one of its planted cluster means to the nearest
// prototype.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SurveyTarget {
    std::string means_folder;
    std::string covars_folder;  // empty: none
    std::string corpus;         // empty: members of any corpus name
    int32_t phones = 0;         // 0: those of planted.txt and those that have files
    // Values per covariance row: 50 diagonal, 1275 full, 0 unknown (taken
    // from the sizes), -1 Euclidean output (no covariance file expected).
    int32_t entries = 0;
    std::string planted;  // planted.txt, or empty
};

// The target of a run folder, from its train.dat (-k, -g, -c, -M, -f, with
// relative paths taken from the folder) and its planted.txt when present.
// Throws std::runtime_error when train.dat cannot be used.
SurveyTarget RunFolderTarget(const std::string& dir);

struct PhoneOutput {
    int32_t phone = 0;
    std::optional<int64_t> means_bytes;   // none: no means file
    std::optional<int64_t> covars_bytes;  // none: no covariance file
    int32_t prototypes = -1;              // -1: no whole count
    int32_t covariances = -1;
    int32_t entries = 0;  // 50 or 1275 when the covariance file fits one of them
    std::optional<double> planted_distance;
    std::vector<std::string> problems;
};

struct SurveyReport {
    std::vector<PhoneOutput> phones;  // ascending phone numbers
    int32_t with_output = 0;
    int64_t prototypes = 0;
    int32_t problems = 0;
};

SurveyReport SurveyOutputs(const SurveyTarget& target);
std::string FormatReport(const SurveyTarget& target, const SurveyReport& report);
