// Means files: one per phone, the prototypes one after another with no
// header; prototype i is bands 16-bit signed little-endian values at bytes
// 2 * bands * i to 2 * bands * (i + 1) - 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes every whole prototype; throws std::runtime_error when the length is
// not a multiple of 2 * bands.
std::vector<std::vector<int16_t>> DecodeMeans(const std::string& bytes, int bands);
std::vector<std::vector<int16_t>> ReadMeansFile(const std::string& path, int bands);
// The bytes of a means file holding protos, each of its own length.
std::string EncodeMeans(const std::vector<std::vector<int16_t>>& protos);
