#include "forest_reading.h"

#include <algorithm>
#include <set>
#include <vector>

#include "dump_error.h"
#include "dumpers.h"
#include "program_read.h"
#include "runfolder/run_folder.h"
#include "trees/leaf_pointers.h"
#include "trees/treefile.h"
#include "trees/treelite.h"

namespace {

// The forest file as the reader sees it, with the bytes it took and whether
// a read came up short of what it asked for.
class CountingFile final : public TreeFile {
  public:
    explicit CountingFile(ForestFile& file) : file_(file) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        const std::size_t n = file_.Read(buffer, count);
        taken_ += n;
        if (n < count && n > 0) short_ = true;
        return n;
    }
    std::size_t Write(const void* data, std::size_t count) override {
        return file_.Write(data, count);
    }
    const char* name() const override { return file_.name(); }

    std::size_t taken() const { return taken_; }
    bool short_read() const { return short_; }

  private:
    ForestFile& file_;
    std::size_t taken_ = 0;
    bool short_ = false;
};

const char* ReaderFailure(int rc) {
    switch (rc) {
        case 1:
            return "a tree index beyond the slots or seen twice, or a node without its word";
        case 2:
            return "a node's parent count missing or wrong";
        case 3:
            return "a node's child count missing";
        case 8:
            return "a tree deeper than the reader follows";
        default:
            return "a tree or node that could not be made";
    }
}

// Throws for a leaf the run cannot use and a malformed node below node.
void CheckNodes(const DumpContext& c, int32_t tree, const Treelite* node, std::set<int>& distids) {
    const std::string where = c.shown + ": tree " + std::to_string(tree) + ": ";
    if (node->is_internal()) {
        CheckNodes(c, tree, node->left, distids);
        CheckNodes(c, tree, node->right, distids);
        return;
    }
    if (!node->is_leaf())
        throw DumpError(where + "a node with " + std::to_string(node->child_count) + " children");
    const uint16_t d = static_cast<const DistidTreelite*>(node)->distid;
    if (d == 0) throw DumpError(where + "a leaf with distid 0");
    if (c.distids > 0 && d > c.distids)
        throw DumpError(where + "distid " + std::to_string(d) + " beyond the FLP map's " +
                        std::to_string(c.distids));
    if (!distids.insert(d).second)
        throw DumpError(where + "distid " + std::to_string(d) + " on a second leaf");
}

}  // namespace

int32_t LeafCount(const Treelite* node) {
    if (node->is_internal()) return LeafCount(node->left) + LeafCount(node->right);
    return node->is_leaf() ? 1 : 0;
}

int32_t Depth(const Treelite* node) {
    if (!node->is_internal()) return 1;
    return 1 + std::max(Depth(node->left), Depth(node->right));
}

ForestRead ReadForestFile(const DumpContext& c) {
    const std::string bytes = FileBytes(c);
    if (bytes.size() < 4)
        throw DumpError(c.shown + ": " + std::to_string(bytes.size()) +
                        " bytes, shorter than the 4-byte slot count");
    ForestRead result;
    result.slots = DecodeLE32(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (result.slots < 0 || result.slots > kMaxTreeSlots)
        throw DumpError(c.shown + ": slot count " + std::to_string(result.slots) +
                        ", outside 0 to " + std::to_string(kMaxTreeSlots));
    result.forest = std::make_unique<QxForest>();
    // The forest is read on its own: no leaf pointer table takes its leaves.
    LeafPointerTable none;
    LeafTableScope scope(none);
    WorkingDirectory inside(c.base);
    ForestFile file;
    if (!file.Open(c.path.c_str())) throw DumpError(c.shown + ": cannot be opened");
    CountingFile counted(file);
    int rc = 0;
    ProgramRead(c.shown, [&] { rc = result.forest->Read_Forest(counted, -1); });
    // A file that ends inside a tree index or a distid fails the reader as
    // a read would: the reader then wanted more than the whole file. It is
    // told as the cut it is.
    if (counted.short_read() || (rc != 0 && counted.taken() == bytes.size()))
        throw DumpError(c.shown + ": the file ends inside a tree record (" +
                        std::to_string(bytes.size()) + " bytes)");
    if (rc != 0)
        throw DumpError(c.shown + ": the forest reader stops (result " + std::to_string(rc) +
                        ") at byte " + std::to_string(counted.taken()) + ": " + ReaderFailure(rc));
    std::set<int> distids;
    for (int32_t t = 0; t < result.forest->capacity(); ++t) {
        const Tree* tree = result.forest->tree(t);
        if (tree == nullptr || tree->root == nullptr) continue;
        ++result.trees;
        CheckNodes(c, t, tree->root, distids);
    }
    return result;
}
