// One phone of a run folder taken through the program's own code, quietly:
// the run's input preparation (DefineFiles, CreateBuffers, InitializeLabeler,
// ReadTrees, on objects of its own, without the adapter), then the phone's
// statistics pass (its clean vectors rotated by RotatedMgr), its unclean
// vectors, and the pruning of its tree. Nothing is written.
#pragma once

#include <cstdint>
#include <vector>

#include "dump_context.h"

// What the pruning made of a leaf of the tree as read.
enum class LeafFate {
    kEmpty,    // no clean frame: removed
    kKept,     // a prototype of its own, of its own frames
    kMerged,   // its frames went into a merged leaf, or left the statistics
    kDropped,  // the phone was thrown away as singular
};
const char* LeafFateName(LeafFate fate);  // "empty", "kept", "merged", "thrown away"

struct LeafOutcome {
    int32_t frames = 0;  // clean frames
    LeafFate fate = LeafFate::kEmpty;
};

struct PhoneRun {
    bool skipped = false;  // no clean frames, alignment or clean frame list
    int32_t clean = 0;
    int32_t unclean = 0;
    // (clean + unclean) rows of 50, clean frames first, as the run holds them.
    std::vector<int16_t> vectors;
    // By distid (index distid), the leaves of the phone's tree as read.
    std::vector<LeafOutcome> leaves;
    int32_t prototypes = 0;
};

// Throws a DumpError with the run's message and code when the run would
// end before or in the phone.
PhoneRun RunPhone(const DumpContext& c, int32_t phone);
