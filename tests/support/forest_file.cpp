/*
 * Turns nested tree records into the bytes of a forest file. The slot count goes first, then each
 * tree's index followed by its nodes, a parent before its children. Neither the slot count nor an
 * overridden node count is checked against the trees, so a caller can encode a file that
 * contradicts itself.
 */
#include "forest_file.h"

#include <utility>

#include "tempdir.h"

namespace {

void PutLE16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void PutLE32(std::string& out, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

void PutNode(std::string& out, const NodeRecord& node, bool is_root) {
    const uint8_t parent_count = node.parent_count.value_or(is_root ? 0 : 1);
    const uint8_t child_count =
        node.child_count.value_or(static_cast<uint8_t>(node.children.size()));
    PutLE16(out, node.word);
    out.push_back(static_cast<char>(parent_count));
    out.push_back(static_cast<char>(child_count));
    // The count just written, not the nesting, decides what follows: 0 brings the distid, 2 the
    // children present, any other count nothing. A root with two leaves thus takes 4 + 6 + 6 = 16
    // bytes.
    if (child_count == 0) PutLE16(out, node.distid);
    if (child_count == 2) {
        for (const NodeRecord& child : node.children) PutNode(out, child, false);
    }
}

}  // namespace

NodeRecord NodeRecord::Leaf(uint16_t distid) {
    NodeRecord node;
    node.distid = distid;
    return node;
}

NodeRecord NodeRecord::Internal(NodeRecord left, NodeRecord right) {
    NodeRecord node;
    node.children.push_back(std::move(left));
    node.children.push_back(std::move(right));
    return node;
}

std::string EncodeForest(int32_t slots, const std::vector<TreeRecord>& trees) {
    std::string out;
    PutLE32(out, slots);
    for (const TreeRecord& tree : trees) {
        PutLE16(out, tree.index);
        PutNode(out, tree.root, true);
    }
    return out;
}

void WriteForestFile(const std::string& path, int32_t slots, const std::vector<TreeRecord>& trees) {
    WriteFileText(path, EncodeForest(slots, trees));
}
