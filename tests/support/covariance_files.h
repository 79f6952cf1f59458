// Covariance files: one per phone, no header, float32 little-endian values:
// N covariance rows of entries values, then N normalisation factors, then N
// priors; the length is N * (entries + 2) * 4 bytes.
#pragma once

#include <string>
#include <vector>

struct CovarianceFile {
    std::vector<std::vector<float>> rows;
    std::vector<float> factors;
    std::vector<float> priors;
};

// Throws std::runtime_error when the length is not a multiple of (entries + 2) * 4.
CovarianceFile DecodeCovariances(const std::string& bytes, int entries);
CovarianceFile ReadCovarianceFile(const std::string& path, int entries);
// The bytes of file: its rows, then its factors, then its priors.
std::string EncodeCovariances(const CovarianceFile& file);
