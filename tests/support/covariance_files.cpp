/*
 * Converts between the bytes of a covariance file and its rows, factors and priors; reading from a
 * path hands the file's text to the decoder.
 */
#include "covariance_files.h"

#include <stdexcept>

#include "le_coding.h"
#include "tempdir.h"

CovarianceFile DecodeCovariances(const std::string& bytes, int entries) {
    const size_t record = (static_cast<size_t>(entries) + 2) * 4;
    // The sign test must come first: entries of -2 would make record 0, and the modulo would
    // divide by zero.
    if (entries <= 0 || bytes.size() % record != 0)
        throw std::runtime_error("covariance file of " + std::to_string(bytes.size()) +
                                 " bytes does not hold whole prototypes of " +
                                 std::to_string(entries) + " entries");
    // With 50 entries a prototype takes 208 bytes, so 416 bytes give n = 2: rows from byte 0,
    // factors from 400, priors from 408.
    const size_t n = bytes.size() / record;
    CovarianceFile file;
    size_t at = 0;
    file.rows.resize(n);
    for (auto& row : file.rows)
        for (int e = 0; e < entries; ++e, at += 4) row.push_back(GetFloat32(bytes, at));
    for (size_t i = 0; i < n; ++i, at += 4) file.factors.push_back(GetFloat32(bytes, at));
    for (size_t i = 0; i < n; ++i, at += 4) file.priors.push_back(GetFloat32(bytes, at));
    return file;
}

CovarianceFile ReadCovarianceFile(const std::string& path, int entries) {
    return DecodeCovariances(ReadFileText(path), entries);
}

std::string EncodeCovariances(const CovarianceFile& file) {
    std::string bytes;
    for (const auto& row : file.rows)
        for (float v : row) PutFloat32(bytes, v);
    for (float v : file.factors) PutFloat32(bytes, v);
    for (float v : file.priors) PutFloat32(bytes, v);
    return bytes;
}
