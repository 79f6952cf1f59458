// Prior files: no header, one float32 little-endian value per phone; value
// p - 1 is the prior of phone p.
#pragma once

#include <string>
#include <vector>

std::string EncodePriors(const std::vector<float>& priors);
void WritePriorFile(const std::string& path, const std::vector<float>& priors);
