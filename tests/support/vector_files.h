// Vector files: one per sentence, frames one after another with no header,
// each frame bands 16-bit signed little-endian values; frame k starts at byte
// 2 * bands * k.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Frame = std::vector<int16_t>;

// Frames of any lengths are encoded as given, so tests can write ragged files.
std::string EncodeVectorFile(const std::vector<Frame>& frames);
void WriteVectorFile(const std::string& path, const std::vector<Frame>& frames);
