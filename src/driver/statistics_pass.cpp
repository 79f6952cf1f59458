#include "driver/statistics_pass.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/frame_visits.h"
#include "driver/parameters.h"
#include "driver/phone_lists.h"
#include "driver/phone_state.h"
#include "driver/report.h"
#include "driver/sentence_vectors.h"
#include "driver/unclean_ahead.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "system/sysmgr.h"
#include "trees/leaf_pointers.h"
#include "trees/qx.h"
#include "trees/walks.h"

namespace {

// The child count of the first node below root that is neither a leaf nor
// an internal node, or -1. The pruning can neither walk nor delete such a node.
int MalformedChildCount(Treelite* root) {
    std::vector<Treelite*> pending{root};
    while (!pending.empty()) {
        Treelite* n = pending.back();
        pending.pop_back();
        if (n->is_internal()) {
            pending.push_back(n->right);
            pending.push_back(n->left);
        } else if (!n->is_leaf()) {
            return n->child_count;
        }
    }
    return -1;
}

}  // namespace

void Read_Clean_Lists(PhoneState& phone) {
    FileSets& sets = phone.run.sets;
    PhoneBuffers& buffers = phone.buffers;
    Check_List_Length(sets.alignments, sets.clean_snts, phone.index);
    Check_List_Length(sets.clean_frms, sets.clean_snts, phone.index);
    sets.alignments.BuildName(phone.index);
    buffers.align.ReadSequence(sets.alignments.file_name(), phone.clean_frames);
    sets.clean_snts.BuildName(phone.index);
    buffers.clean_snts.ReadSequence(sets.clean_snts.file_name(), phone.clean_frames);
    sets.clean_frms.BuildName(phone.index);
    buffers.clean_frms.ReadSequence(sets.clean_frms.file_name(), phone.clean_frames);
}

namespace {

// The leaf of clean frame i with distid d, after the checks of its alignment,
// holding a bin.
QxTreelite* LeafOf(PhoneState& phone, int32_t i, uint16_t d) {
    const RunInputs& inputs = phone.run.inputs;
    const int32_t number = phone.number();
    if (d > inputs.distids()) QuitWith(7, "ERROR: Phone %d, frame %d has tdist=%d", number, i, d);
    if (d == 0)
        SysMgr_Quit(10,
                    "ERROR: Prune needs to move XX and D$ vectors, but improper alignment file");
    if (inputs.flp(d).phone != number)
        QuitWith(7, "ERROR: Processing phone %d, but alignment says its phone %d", number,
                 inputs.flp(d).phone);
    auto* leaf = static_cast<QxTreelite*>(LeafTable().Find(d));
    // A leaf of a tree read on the way for another phone is not this phone's:
    // its vectors would leave the phone's statistics.
    if (leaf == nullptr || (leaf->statistics == nullptr && Root_Of(leaf) != phone.root))
        QuitWith(7, "ERROR: Distid %d doesn't have a leaf", d);
    if (leaf->statistics == nullptr) {
        leaf->statistics = phone.buffers.bins.Lend();
        if (leaf->statistics == nullptr) SysMgr_Quit(7, "ERROR: Not enough Qx bins");
    }
    return leaf;
}

// Every clean frame in order, with every check the pass makes of it. With
// visits, its rotated vector goes into its leaf's statistics, read here with
// the unclean frames its visit carries when the visit was not read ahead;
// without, it is only checked against its vector file.
void WalkCleanFrames(PhoneState& phone, FrameVisits* visits) {
    PhoneBuffers& buffers = phone.buffers;
    SentenceVectors reader(phone.run.sets.vectors, buffers.vector_file, buffers.vector_files,
                           buffers.rotated);
    std::optional<FrameVisits::Reader> walk;
    if (visits != nullptr) walk.emplace(*visits, reader);
    buffers.bins.Restart();
    const int32_t count = phone.clean_frames;
    bool ahead = false;
    bool open = false;  // a visit read here is to be finished
    for (int32_t i = 0, v = -1; i < count; ++i) {
        if (Starts_Visit(buffers.clean_snts, i)) {
            ++v;
            if (open) {
                walk->Finish();
                walk->Keep();
                open = false;
            }
            ahead = walk && visits->read(v);
            if (!walk) {
                reader.Select(buffers.clean_snts.Element16(i));
            } else if (ahead) {
                // The reader may hold a sentence that a later visit comes back to.
                reader.Close();
            } else {
                walk->Begin(v);
                open = true;
            }
        }
        QxTreelite* leaf = LeafOf(phone, i, buffers.align.ElementU16(i));
        if (!walk) {
            reader.Check(buffers.clean_frms, i);
            continue;
        }
        if (!ahead) walk->Copy(i);
        leaf->statistics->Accumulate(buffers.vectors.row(i));
        ++leaf->count;
    }
    if (open) {
        walk->Finish();
        walk->Keep();
    }
    reader.Close();
}

}  // namespace

SetMgr* Missing_List(const FileSets& sets, int32_t index) {
    for (SetMgr* list : {&sets.clean_snts, &sets.alignments, &sets.clean_frms})
        if (list->frames(index) <= 0) return list;
    return nullptr;
}

bool Select_Phone(PhoneState& phone) {
    const FileSets& sets = phone.run.sets;
    const int32_t k = phone.index;
    phone.clean_frames = sets.clean_snts.frames(k);
    phone.unclean_frames = sets.unclean_snts.frames(k);
    return Missing_List(sets, k) == nullptr;
}

bool Is_Probability(float prior) {
    return std::isfinite(prior) && prior > 0.0f && prior <= 1.0f;
}

void Check_Prior(const PhoneState& phone) {
    if (!phone.run.inputs.has_priors()) return;
    const float prior = phone.prior;
    if (Is_Probability(prior)) return;
    QuitWith(11, "ERROR: Prior %g of phone %d in %s is not a probability",
             static_cast<double>(prior), phone.number(), phone.run.parameters.prior_file.c_str());
}

void Read_Phone_Tree(PhoneState& phone) {
    RunInputs& inputs = phone.run.inputs;
    const int32_t number = phone.number();
    int rc = 0;
    Tree* tree = nullptr;
    {
        std::lock_guard<std::mutex> lock(inputs.forest_lock());
        QxForest& forest = *inputs.forest();
        rc = forest.Read_Forest(inputs.forest_file(), number);
        // A read that failed looks like the end of the file to the reader.
        if (inputs.forest_file().failed()) rc = 1;
        tree = forest.tree(number);
    }
    if (rc != 0) SysMgr_Quit(11, "ERROR: Unable to read forest");
    if (tree == nullptr) QuitWith(7, "ERROR: Tree %d is empty", number);
    phone.root = static_cast<QxTreelite*>(tree->root);
    if (phone.root == nullptr) return;
    const int children = MalformedChildCount(phone.root);
    if (children >= 0)
        QuitWith(7, "ERROR: Tree %d has a node with child count %d", number, children);
    phone.buffers.bins.Provide(Count_Leaves(phone.root));
}

void Gather_Clean_Vectors(PhoneState& phone) {
    Read_Clean_Lists(phone);
    Read_Unclean_Lists_Ahead(phone);
    FrameVisits visits(phone);
    visits.Read(phone.buffers.labeler.splitter());
    WalkCleanFrames(phone, &visits);
}

void Check_Clean_Frames(PhoneState& phone) {
    Read_Clean_Lists(phone);
    WalkCleanFrames(phone, nullptr);
}

bool Gather_Statistics(PhoneState& phone) {
    if (!Select_Phone(phone)) return false;
    Check_Prior(phone);
    Read_Phone_Tree(phone);
    Gather_Clean_Vectors(phone);
    return true;
}
