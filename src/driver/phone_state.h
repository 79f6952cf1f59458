// What the pass over one phone works on. The run context holds what every
// phone shares and only reads (the run parameters, the run inputs, the file
// sets, the rotations); a buffer set holds what one phone's pass fills. The
// phases take both through a PhoneState instead of reaching for the
// program-wide managers, which are just the first buffer set, so that
// several phones can run at once, each worker with a buffer set of its own.
#pragma once

#include <cstdint>

#include "driver/run_inputs.h"
#include "driver/unclean_ahead.h"

class CovMgr;
class DstMgrG;
class EigenMgr;
class FioMgr;
class IndexEigMgr;
class LblMgr;
class ProMgr;
class QxTreelite;
class RotatedMgr;
class SeqMgr;
class SetMgr;
class VecMgr;
class VectorFiles;
struct RunParameters;

// The eight file sets. Naming a member writes into its set, so a worker
// that names files needs sets of its own.
struct FileSets {
    SetMgr& vectors;       // "Vectors": one rotated-vector file per sentence
    SetMgr& clean_snts;    // "CleanSnts"
    SetMgr& clean_frms;    // "CleanFrms"
    SetMgr& unclean_snts;  // "UncleanSnts"
    SetMgr& unclean_frms;  // "UncleanFrms"
    SetMgr& alignments;    // "Alignments"
    SetMgr& means;         // "Means": output
    SetMgr& covars;        // "Covars": output
};

// The buffers one phone's pass fills, and the labeler wired to them.
struct PhoneBuffers {
    VecMgr& vectors;  // clean vectors first, then the unclean ones
    LblMgr& labels;
    ProMgr& prototypes;
    CovMgr& cluster_covars;  // labelling with the clustering metric
    CovMgr& output_covars;   // re-estimated for the output metric and written
    DstMgrG& labeler;
    RotatedMgr& rotated;
    FioMgr& vector_file;        // the sentence vector file that is open
    VectorFiles& vector_files;  // the vector files the thread keeps open
    SeqMgr& align;              // the phone's distid per clean frame
    SeqMgr& clean_snts;
    SeqMgr& clean_frms;
    SeqMgr& unclean_snts;
    SeqMgr& unclean_frms;
    QxBins& bins;
};

struct RunContext {
    const RunParameters& parameters;
    RunInputs& inputs;
    FileSets& sets;
    const EigenMgr& first_rotation;
    const IndexEigMgr& second_rotation;
};

// The cluster counts of a phone's pruning, for its report.
struct ClusterCounts {
    int32_t initial = 0;    // leaves after the statistics pass
    int32_t merged = 0;     // after Merge_Small
    int32_t cancelled = 0;  // after Cancel_Small
    int32_t final = 0;      // after the cheapest pairs are merged
};

struct PhoneState {
    // The phone of index (0 to N - 1); its prior from the prior file, 1.0
    // without one.
    PhoneState(const RunContext& run, PhoneBuffers& buffers, int32_t index);

    int32_t number() const { return index + 1; }

    const RunContext& run;
    PhoneBuffers& buffers;
    const int32_t index;
    int32_t clean_frames = 0;    // A: frames of the phone's "CleanSnts" member
    int32_t unclean_frames = 0;  // B: frames of its "UncleanSnts" member
    int32_t total_frames = 0;    // T = A + B, once the unclean vectors are in
    float prior = 1.0f;
    QxTreelite* root = nullptr;  // the phone's tree, from its reading to its release
    ClusterCounts counts;
    int32_t prototypes = 0;  // prototypes the pruning made
    bool ok = true;          // false once the phone is thrown away as singular
    // What the statistics pass read ahead of the unclean frames.
    UncleanAhead unclean_ahead;

    // Set when the phone's output files are written later, in phone order:
    // the iterations then leave the write (or deletion) of the means and
    // covariance files from the buffers to whoever set it
    // (Write_Phone_Output, phone_output.h).
    bool hold_output = false;
    bool output_held = false;  // a write or deletion waits
};
