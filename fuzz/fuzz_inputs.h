// What the targets and the seed generator share: the small corpus whose
// files the whole-run target replaces one at a time, and the fixed sizes of
// the targets that read one input on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"

// Two phones of two leaves, four sentences of 40 frames, two iterations.
inline CorpusOptions FuzzCorpusOptions() {
    CorpusOptions o;
    o.corpus = "fz";
    o.version = "fz";
    o.phones = 2;
    o.sentences = 4;
    o.frames = 40;
    o.leaves = 2;
    o.iterations = 2;
    return o;
}

// Distids of the leaf pointer table the forest target reads trees into,
// and the phones whose trees it asks for in turn.
inline constexpr int32_t kFuzzDistids = 64;
inline constexpr int32_t kFuzzPhones = 8;
// Bands of the vector files the vector target reads.
inline constexpr int32_t kFuzzBands = 50;

// One input file of the corpus: its path relative to the corpus folder and
// its bytes.
struct InputFile {
    std::string path;
    std::string bytes;
};
// Writes the corpus into folder and returns its input files in name order
// (the outputs folders are empty; planted.txt is no input and is removed).
std::vector<InputFile> WriteFuzzCorpus(const std::string& folder);
