// The output survey: for every phone of a run, the number of prototypes
// in its means file and in its covariance file, every size that does not
// fit the formats, when each file was last written, and from a covariance
// file that fits, its priors' sum and its smallest and largest variance.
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

struct PhoneOutput {
    int32_t phone = 0;
    std::optional<int64_t> means_bytes;   // none: no means file
    std::optional<int64_t> covars_bytes;  // none: no covariance file
    int32_t prototypes = -1;              // -1: no whole count
    int32_t covariances = -1;
    int32_t entries = 0;  // 50 or 1275 when the covariance file fits one of them
    // Last written, in seconds since the epoch.
    std::optional<int64_t> means_time, covars_time;
    // From a covariance file that fits: the sum of its priors, and the
    // smallest and largest variance of any prototype (a diagonal row holds
    // inverse variances; a full row the inverse covariance, whose inverse's
    // diagonal holds the variances; a row that is not positive definite
    // gives none).
    std::optional<double> priors_sum;
    std::optional<double> smallest_variance, largest_variance;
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
