// NumPy .npy files (format 1.0): a header that gives the dtype and the
// shape, then the values in C order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a rows x columns array of little-endian int16 values.
std::string EncodeNpyInt16(const std::vector<int16_t>& values, int64_t rows, int64_t columns);
