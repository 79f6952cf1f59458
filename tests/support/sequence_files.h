// State sequence files: bare arrays of little-endian 16-bit elements
// (alignments, sentence and frame lists), written for tests and tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string EncodeSequence16(const std::vector<int32_t>& values);
void WriteSequenceFile(const std::string& path, const std::vector<int32_t>& values);
