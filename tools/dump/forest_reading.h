// A forest file read whole by the program's reader (Read_Forest), with what
// the reader lets pass checked too: bytes after the last tree, a file that
// ends inside a node, a slot count out of range, leaves without a distid or
// with one beyond the FLP map, a distid on two leaves, malformed nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dump_context.h"
#include "trees/forest.h"

struct ForestRead {
    std::unique_ptr<QxForest> forest;
    int32_t slots = 0;
    int32_t trees = 0;
};

// Throws a DumpError for a file that does not fit the format.
ForestRead ReadForestFile(const DumpContext& c);

// Leaves below node and the levels of its deepest leaf (a leaf alone: 1).
int32_t LeafCount(const Treelite* node);
int32_t Depth(const Treelite* node);
