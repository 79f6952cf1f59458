// ramulex-dump's work, in-process: the text form of one file of the
// program, or the rotated vectors of one phone of a run folder as .npy.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "dump_kind.h"
#include "dumpers.h"

struct DumpRequest {
    std::string file;  // a file, or a run folder for --rotated
    std::optional<DumpKind> kind;
    DumpOptions options;
    std::optional<int32_t> rotated;  // a phone: its vectors as .npy
    std::string npy;                 // where they go; default phone<N>.npy
};

// Writes the dump to out and a one-line reason to err. Returns the exit
// status: 0 done, 1 a file that does not fit its format (or a run that
// would end before the vectors are made), 2 a request that cannot be done.
int RunDump(const DumpRequest& request, std::ostream& out, std::ostream& err);
