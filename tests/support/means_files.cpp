/*
 * Converts prototypes to and from the bytes of a means file; reading from a path hands the file's
 * text to the decoder.
 */
#include "means_files.h"

#include <stdexcept>

#include "le_coding.h"
#include "tempdir.h"

std::vector<std::vector<int16_t>> DecodeMeans(const std::string& bytes, int bands) {
    const size_t row_bytes = 2 * static_cast<size_t>(bands);
    // Bands of 0 would make row_bytes 0, so the first test must keep the modulo from running.
    if (bands <= 0 || bytes.size() % row_bytes != 0)
        throw std::runtime_error("means file of " + std::to_string(bytes.size()) +
                                 " bytes does not hold whole prototypes of " +
                                 std::to_string(bands) + " bands");
    std::vector<std::vector<int16_t>> protos(bytes.size() / row_bytes);
    // With 50 bands a row takes 100 bytes, so band 3 of prototype 2 is read at 2 * 100 + 6 = 206.
    for (size_t i = 0; i < protos.size(); ++i)
        for (int b = 0; b < bands; ++b) protos[i].push_back(GetLE16(bytes, i * row_bytes + 2 * b));
    return protos;
}

std::vector<std::vector<int16_t>> ReadMeansFile(const std::string& path, int bands) {
    return DecodeMeans(ReadFileText(path), bands);
}

std::string EncodeMeans(const std::vector<std::vector<int16_t>>& protos) {
    std::string bytes;
    for (const auto& p : protos)
        for (int16_t v : p) PutLE16(bytes, v);
    return bytes;
}
