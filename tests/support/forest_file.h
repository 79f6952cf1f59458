// Writer of forest files for tests, tools and benchmarks: trees given as
// nested node records. Parent and child counts follow from the nesting
// unless a record overrides them, so that malformed files can be written too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct NodeRecord {
    uint16_t word = 0;                    // the node word, not used by the reader
    uint16_t distid = 0;                  // written for a child count of 0
    std::vector<NodeRecord> children;     // written (as present) for a child count of 2
    std::optional<uint8_t> parent_count;  // default: 0 for a root, 1 below it
    std::optional<uint8_t> child_count;   // default: the number of children

    static NodeRecord Leaf(uint16_t distid);
    static NodeRecord Internal(NodeRecord left, NodeRecord right);
};

struct TreeRecord {
    uint16_t index;
    NodeRecord root;
};

// The bytes of a forest file with the given slot count and trees, in order.
std::string EncodeForest(int32_t slots, const std::vector<TreeRecord>& trees);
void WriteForestFile(const std::string& path, int32_t slots, const std::vector<TreeRecord>& trees);
