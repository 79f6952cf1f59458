// The forest: every tree (or the one of --phone) as an indented outline, or
// one tree as Graphviz. In a run folder the leaves also give their clean
// frames and what the pruning made of them (phone_run.h).
#include <optional>
#include <sstream>

#include "dump_error.h"
#include "dumpers.h"
#include "forest_reading.h"
#include "phone_run.h"
#include "trees/treelite.h"

namespace {

// The outcome of every leaf of phone's tree, when the file is the forest of
// a run folder. A run that ends before the phone's pruning leaves none, and
// why goes into note.
std::optional<PhoneRun> Outcomes(const DumpContext& c, int32_t phone, std::string& note) {
    // RunPhone works from the run and not from a tree, so its outcomes fit only when the run
    // itself names this file as its forest and has that phone. An unknown phone count is 0 and
    // rules out every phone from 1 up.
    if (!c.folder || c.kind() != DumpKind::kForest || c.phones < phone) return std::nullopt;
    try {
        return RunPhone(c, phone);
    } catch (const DumpError& e) {
        // The failure is kept as a note, because the tree can still be shown without its outcomes.
        note = e.what();
        return std::nullopt;
    }
}

const LeafOutcome* OutcomeOf(const std::optional<PhoneRun>& run, uint16_t distid) {
    // The outcomes are indexed by distid. One beyond the list gives null, and the leaf is then
    // printed without frames or fate.
    if (!run || distid >= run->leaves.size()) return nullptr;
    return &run->leaves[distid];
}

// Recurses left before right and indents two spaces per level; callers start the root at level 1,
// below the "tree" line.
void PutOutline(std::ostream& out, const Treelite* node, int level,
                const std::optional<PhoneRun>& run) {
    const std::string indent(2 * level, ' ');
    if (node->is_internal()) {
        out << indent << "node\n";
        PutOutline(out, node->left, level + 1, run);
        PutOutline(out, node->right, level + 1, run);
        return;
    }
    // The cast relies on every node that is not internal being a DistidTreelite.
    const uint16_t d = static_cast<const DistidTreelite*>(node)->distid;
    out << indent << "leaf " << d;
    if (const LeafOutcome* o = OutcomeOf(run, d))
        out << " (" << o->frames << " frames, " << LeafFateName(o->fate) << ")";
    out << "\n";
}

// Each result starts with a comma because it is appended after the label inside the node's
// attribute list. Fates other than kept and merged share the dashed grey style.
const char* FateStyle(LeafFate fate) {
    switch (fate) {
        case LeafFate::kKept:
            return ", style=filled, fillcolor=\"#9be39b\"";
        case LeafFate::kMerged:
            return ", style=filled, fillcolor=\"#f5c26b\"";
        default:
            return ", style=\"filled,dashed\", fillcolor=\"#dddddd\"";
    }
}

// Numbers the nodes in pre-order, writing each node and its edges.
int PutDot(std::ostream& out, const Treelite* node, int& next, const std::optional<PhoneRun>& run) {
    // The number is taken before the children are visited, and next is shared by the whole
    // recursion, so no two nodes get the same one. A root with two leaves becomes n0, n1 and n2.
    const int id = next++;
    if (node->is_internal()) {
        out << "  n" << id << " [label=\"\", shape=point, width=0.12];\n";
        const int left = PutDot(out, node->left, next, run);
        const int right = PutDot(out, node->right, next, run);
        // The edges come after both subtrees because a child's number is known only once its call
        // returns.
        out << "  n" << id << " -> n" << left << ";\n  n" << id << " -> n" << right << ";\n";
        return id;
    }
    const uint16_t d = static_cast<const DistidTreelite*>(node)->distid;
    out << "  n" << id << " [label=\"distid " << d;
    const LeafOutcome* o = OutcomeOf(run, d);
    if (o != nullptr) out << "\\n" << o->frames << " frames\\n" << LeafFateName(o->fate);
    out << "\"";
    if (o != nullptr) out << FateStyle(o->fate);
    out << "];\n";
    return id;
}

}  // namespace

void DumpForest(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const ForestRead read = ReadForestFile(c);
    const QxForest& forest = *read.forest;
    // Checked before any output, for the outline and the drawing alike, so the code below can use
    // the root of a given phone directly.
    if (o.phone && (forest.tree(*o.phone) == nullptr || forest.tree(*o.phone)->root == nullptr))
        throw DumpError(c.shown + ": no tree for phone " + std::to_string(*o.phone));
    if (o.dot) {
        int32_t phone = o.phone.value_or(-1);
        if (!o.phone) {
            // Without --phone the choice must be unambiguous: with exactly one tree in the forest,
            // the loop below finds its slot.
            if (read.trees != 1) throw UsageError("--dot draws one tree: give --phone N");
            for (int32_t t = 0; t < forest.capacity(); ++t)
                if (forest.tree(t) != nullptr && forest.tree(t)->root != nullptr) phone = t;
        }
        std::string note;
        const std::optional<PhoneRun> run = Outcomes(c, phone, note);
        out << "digraph \"phone " << phone << "\" {\n";
        // Written as a Graphviz comment, so the graph stays valid when the outcomes are not
        // available.
        if (!note.empty()) out << "  // without the pruning's outcome: " << note << "\n";
        out << "  node [shape=box, fontname=\"Helvetica\", fontsize=10];\n"
            << "  edge [arrowhead=none];\n";
        int next = 0;
        PutDot(out, forest.tree(phone)->root, next, run);
        out << "}\n";
        return;
    }
    out << "forest " << c.shown << ": " << read.slots << " slots, " << read.trees << " trees\n";
    for (int32_t t = 0; t < forest.capacity(); ++t) {
        if (o.phone && t != *o.phone) continue;
        const Tree* tree = forest.tree(t);
        if (tree == nullptr || tree->root == nullptr) continue;
        out << "tree " << t << ": " << LeafCount(tree->root) << " leaves, depth "
            << Depth(tree->root) << "\n";
        if (o.summary) continue;
        std::string note;
        // Outcomes are worked out only for a single chosen phone, as each one takes a RunPhone
        // call; an outline of the whole forest shows bare distids.
        const std::optional<PhoneRun> run = o.phone ? Outcomes(c, t, note) : std::nullopt;
        if (!note.empty()) out << "  (without the pruning's outcome: " << note << ")\n";
        PutOutline(out, tree->root, 1, run);
    }
}
