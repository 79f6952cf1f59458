/*
 * Carries one phone through the training steps up to pruning and records what became of each leaf
 * of its tree. RunPhone sets up files, buffers and trees in a fixed order, gathers the statistics,
 * and notes the leaf counts before Prune_Leaves can change them. A second walk over the tree then
 * settles the fates.
 */
#include "phone_run.h"

#include <algorithm>
#include <vector>

#include "buffers/eigenmgr.h"
#include "driver/input_preparation.h"
#include "driver/iterations.h"
#include "driver/phone_state.h"
#include "driver/pruning.h"
#include "driver/run_inputs.h"
#include "driver/statistics_pass.h"
#include "driver/worker_set.h"
#include "dump_error.h"
#include "filesets/setmgr.h"
#include "program_read.h"
#include "runfolder/run_folder.h"
#include "stanza/phones.h"
#include "trees/treelite.h"

namespace {

constexpr int32_t kDimension = 50;

// The objects of a run, on their own.
struct RunObjects {
    // The destructor's body runs before any member is destroyed, so phones can still give its
    // count; a count that is not positive is passed as 0.
    ~RunObjects() { inputs.Release(phones.count() > 0 ? phones.count() : 0); }

    // Members are constructed in the order declared, so the SetMgr objects must stand before sets,
    // and files before set, which are built from them.
    PhoneInventory phones;
    SetMgr vectors, clean_snts, clean_frms, unclean_snts, unclean_frms, alignments, means, covars;
    FileSets sets{vectors,      clean_snts, clean_frms, unclean_snts,
                  unclean_frms, alignments, means,      covars};
    RunInputs inputs;
    EigenMgr first_rotation;
    IndexEigMgr second_rotation;
    VectorFiles files;
    WorkerSet set{files};
};

// Every leaf below node, left to right.
void Leaves(Treelite* node, std::vector<QxTreelite*>& leaves) {
    // A node that is neither a leaf nor internal adds nothing and ends the descent.
    if (node->is_leaf()) {
        leaves.push_back(static_cast<QxTreelite*>(node));
    } else if (node->is_internal()) {
        Leaves(node->left, leaves);
        Leaves(node->right, leaves);
    }
}

}  // namespace

const char* LeafFateName(LeafFate fate) {
    switch (fate) {
        case LeafFate::kEmpty:
            return "empty";
        case LeafFate::kKept:
            return "kept";
        case LeafFate::kMerged:
            return "merged";
        case LeafFate::kDropped:
            return "thrown away";
    }
    return "";
}

PhoneRun RunPhone(const DumpContext& c, int32_t phone) {
    if (!c.folder) throw UsageError(c.shown + ": not in a run folder");
    RunParameters parameters = c.folder->parameters;
    // Changed in the local copy only, so the folder's own parameters stay as they were read.
    parameters.use_sp = false;
    PhoneRun result;
    // Declared before run and therefore destroyed after it, so the release in ~RunObjects still
    // happens inside c.base.
    WorkingDirectory inside(c.base);
    RunObjects run;
    ProgramRead(c.shown, [&] {
        const int32_t n = DefineFiles(parameters, run.phones, run.sets, run.inputs.sizes);
        if (phone < 1 || phone > n)
            throw UsageError("phone " + std::to_string(phone) + " is not one of the run's 1 to " +
                             std::to_string(n));
        PhoneBuffers& buffers = run.set.buffers();
        CreateBuffers(parameters, run.inputs.sizes, buffers, run.first_rotation,
                      run.second_rotation, run.inputs);
        InitializeLabeler(parameters, n, buffers, run.inputs);
        ReadTrees(parameters, run.inputs);
        const RunContext context{parameters, run.inputs, run.sets, run.first_rotation,
                                 run.second_rotation};
        // phone counts from 1, PhoneState from 0.
        PhoneState state(context, buffers, phone - 1);
        // A skipped phone returns with no leaves, vectors or prototypes filled in.
        if (!Gather_Statistics(state)) {
            result.skipped = true;
            return;
        }
        std::vector<QxTreelite*> read;
        Leaves(state.root, read);
        for (const QxTreelite* leaf : read) {
            // leaves is indexed by distid, so a first leaf with distid 7 grows it to 8 elements,
            // and distids not in this tree keep default outcomes.
            if (leaf->distid >= result.leaves.size()) result.leaves.resize(leaf->distid + 1u);
            // kMerged is provisional for a leaf with frames: after pruning it becomes kKept or
            // kDropped, or stays if neither applies.
            result.leaves[leaf->distid] = {leaf->count,
                                           leaf->count > 0 ? LeafFate::kMerged : LeafFate::kEmpty};
        }
        Read_Unclean_Frames(state, true);
        result.clean = state.clean_frames;
        result.unclean = state.unclean_frames;
        // Rows are appended end to end, so row i starts at i * kDimension in result.vectors.
        for (int32_t i = 0; i < state.clean_frames + state.unclean_frames; ++i) {
            const int16_t* row = buffers.vectors.row(i);
            result.vectors.insert(result.vectors.end(), row, row + kDimension);
        }
        Prune_Leaves(state);
        result.prototypes = state.ok ? state.prototypes : 0;
        // A leaf left with its own distid and its own count is its own prototype.
        std::vector<QxTreelite*> pruned;
        Leaves(state.root, pruned);
        // When pruning ends without ok, every leaf that had frames counts as dropped, while empty
        // ones stay empty.
        for (LeafOutcome& leaf : result.leaves)
            if (!state.ok && leaf.fate != LeafFate::kEmpty) leaf.fate = LeafFate::kDropped;
        // Distid and count must both match: a leaf noted with 40 frames that now holds 65 is no
        // longer itself alone and stays kMerged.
        if (state.ok)
            for (const QxTreelite* leaf : pruned)
                if (leaf->distid < result.leaves.size() &&
                    result.leaves[leaf->distid].frames == leaf->count && leaf->count > 0)
                    result.leaves[leaf->distid].fate = LeafFate::kKept;
    });
    return result;
}
