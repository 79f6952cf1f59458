/*
 * Turns the run parameters into measured file sets, sized buffers and a labeler wired to them.
 * DefineFiles counts the phones and measures the input sets into InputSizes; CreateBuffers and
 * InitializeLabeler take their capacities from those sizes, so the phases must run in that order.
 * Each phase without arguments hands the program-wide objects to its counterpart that takes them
 * as arguments. CreatePhoneBuffers goes through the same two helpers as CreateBuffers, which keeps
 * the capacities of all buffer sets equal. A failed check here ends the run, except that an
 * adapter that does not start only switches use_sp off.
 */
#include "driver/input_preparation.h"

#include <cstdio>

#include "buffers/covmgr.h"
#include "buffers/eigenmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/program.h"
#include "driver/program_buffers.h"
#include "driver/report.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "sp/spapi.h"
#include "stanza/phones.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// The row width shared by vectors, prototypes and covariances. It does not follow -b, which is
// passed to the rotated buffer separately.
constexpr int32_t kDimension = 50;
constexpr int32_t kHalfWidth = 4;

// The sequence, prototype and covariance buffers and RotatedMgr, before the
// second rotation is read.
void CreateListAndModelBuffers(const RunParameters& parameters, const InputSizes& sizes,
                               PhoneBuffers& buffers) {
    buffers.align.CreateBuffer(2, sizes.longest_alignment, 1);
    // Both lists of a pair take the capacity measured on the sentence set, because record j of one
    // list belongs to record j of the other.
    buffers.clean_snts.CreateBuffer(2, sizes.largest_clean, 1);
    buffers.clean_frms.CreateBuffer(2, sizes.largest_clean, 1);
    CreatePhoneModels(parameters, buffers.prototypes, buffers.cluster_covars,
                      buffers.output_covars);
    buffers.rotated.CreateBuffer(kDimension, parameters.bands, sizes.longest_sentence, kHalfWidth);
    buffers.rotated.set_read_ahead(1);
    buffers.rotated.set_rotated_input(1);
    // The rotated buffer gets the vector file of its own set, so two buffer sets never read
    // through the same one.
    buffers.rotated.AttachVectorFile(&buffers.vector_file);
}

// The vectors, the labels and the unclean lists, after the second rotation.
void CreateVectorBuffers(const InputSizes& sizes, PhoneBuffers& buffers) {
    // Vectors and labels share one capacity, so every vector that fits has a place for its label.
    buffers.vectors.CreateBuffer(kDimension, sizes.phone_vectors());
    buffers.labels.CreateBuffer(sizes.phone_vectors());
    buffers.unclean_snts.CreateBuffer(2, sizes.largest_unclean, 1);
    buffers.unclean_frms.CreateBuffer(2, sizes.largest_unclean, 1);
}

}  // namespace

// Stricter than MetricProblem, which only checks that -M is well formed and consistent: E-D with a
// covariance path passes there and is refused here. Of the listed values only D-E, D-D and D-G get
// through.
const char* ClusteringMetricProblem(int clustering_metric) {
    if (clustering_metric == kDiagonalGaussian) return nullptr;
    return "ERROR: Ramulex must start with Diagonal clustering";
}

void CreatePhoneModels(const RunParameters& parameters, ProMgr& prototypes, CovMgr& cluster_covars,
                       CovMgr& output_covars) {
    prototypes.CreateBuffer(kDimension, parameters.max_clusters);
    // Ends the run with code 2 before any covariance buffer is created, so below this point the
    // clustering covariances can be taken as diagonal.
    if (const char* problem = ClusteringMetricProblem(parameters.clustering_metric))
        SysMgr_Quit(2, problem);
    cluster_covars.CreateBuffer(kDimension, parameters.max_clusters, 0);
    // The last argument picks the row layout, 0 for diagonal and 1 for full. A Euclidean output
    // metric takes neither branch and leaves output_covars without a buffer, which is why
    // AttachLabeler and Cluster_Phone pass null for it.
    if (parameters.output_metric == kDiagonalGaussian)
        output_covars.CreateBuffer(kDimension, parameters.max_clusters, 0);
    if (parameters.output_metric == kFullGaussian)
        output_covars.CreateBuffer(kDimension, parameters.max_clusters, 1);
}

// The inventory is loaded first because its count becomes the range of every set that holds one
// file per phone: 52 phones give "1-52". The vector set is the exception, as its files go by
// sentence and follow -s.
int32_t DefineFiles(const RunParameters& parameters, PhoneInventory& phones, FileSets& sets,
                    InputSizes& sizes) {
    const int n = phones.load(parameters.phone_file.c_str());
    if (n < 0) QuitWith(9, "ERROR: Can't open stanza file %s", parameters.phone_file.c_str());
    // Large enough for any count: the longest text, "1-2147483647", needs 13 bytes with its
    // terminator.
    char range[24];
    std::snprintf(range, sizeof range, "%d-%d", 1, n);
    const char* corpus = parameters.corpus.c_str();

    sets.vectors.CreateSet("Vectors", parameters.vector_path.c_str(), corpus,
                           parameters.sentence_range.c_str());
    sets.vectors.QuerySet(2 * parameters.bands, 0);
    // The table holds references, so the loop below defines the caller's sets and not copies of
    // them.
    const struct {
        SetMgr& set;
        const char* name;
        const char* path;
    } lists[] = {
        {sets.clean_snts, "CleanSnts", parameters.clean_snt_path.c_str()},
        {sets.clean_frms, "CleanFrms", parameters.clean_frm_path.c_str()},
        {sets.unclean_snts, "UncleanSnts", parameters.unclean_snt_path.c_str()},
        {sets.unclean_frms, "UncleanFrms", parameters.unclean_frm_path.c_str()},
    };
    for (const auto& list : lists) {
        list.set.CreateSet(list.name, list.path, corpus, range);
        list.set.QuerySet(2, 0);
    }
    // The measures are read only after QuerySet has gone over the sets. Zero sentences or zero
    // alignments end the run with code 11; empty clean or unclean lists are let through here, with
    // a size of 0.
    sizes.longest_sentence = sets.vectors.max_frames();
    sizes.largest_clean = sets.clean_snts.max_frames();
    sizes.largest_unclean = sets.unclean_snts.max_frames();
    if (sizes.longest_sentence == 0) SysMgr_Quit(11, "Input vector files were not found");
    sets.vectors.LogMissing();

    sets.alignments.CreateSet("Alignments", parameters.alignment_path.c_str(), corpus, range);
    sets.alignments.QuerySet(2, 0);
    sizes.longest_alignment = sets.alignments.max_frames();
    if (sizes.longest_alignment == 0) SysMgr_Quit(11, "Input alignment files were not found");
    if (PruneTrace.Log >= 1) sets.alignments.LogMissing();

    // These two are outputs, so they are defined but not queried, and no size is taken from them.
    sets.means.CreateSet("Means", parameters.mean_path.c_str(), corpus, range);
    sets.covars.CreateSet("Covars", parameters.covar_path.c_str(), corpus, range);
    return n;
}

void CreateBuffers(const RunParameters& parameters, const InputSizes& sizes, PhoneBuffers& buffers,
                   EigenMgr& first_rotation, IndexEigMgr& second_rotation, RunInputs& inputs) {
    CreateListAndModelBuffers(parameters, sizes, buffers);
    // The second rotation is read once, here, and then attached. Further buffer sets attach the
    // same matrix through CreatePhoneBuffers without reading it again.
    second_rotation.ReadEigens(parameters.rotation2_file.c_str(), -1, 1);
    buffers.rotated.AttachSecondRotation(&second_rotation);
    CreateVectorBuffers(sizes, buffers);
    // Read in every run: its scale factor scales the prototypes for the adapter.
    first_rotation.ReadEigens(parameters.rotation1_file.c_str(), parameters.bands, -1, 1);
    inputs.ReadFlpMap(parameters.flp_map_file.c_str());
}

// Takes the rotation as const and only links to it: CreateBuffers must have read it before, and it
// has to stay alive as long as this buffer set uses it.
void CreatePhoneBuffers(const RunParameters& parameters, const InputSizes& sizes,
                        PhoneBuffers& buffers, const IndexEigMgr& second_rotation) {
    CreateListAndModelBuffers(parameters, sizes, buffers);
    buffers.rotated.AttachSecondRotation(&second_rotation);
    CreateVectorBuffers(sizes, buffers);
}

// Links buffers of one set only, so the labeler never works across two sets. The labelling
// covariances set here are just the start: Cluster_Phone switches them to the output covariances
// after its first iteration and back again for the next phone.
void AttachLabeler(const RunParameters& parameters, PhoneBuffers& buffers) {
    DstMgrG& labeler = buffers.labeler;
    labeler.AttachVectors(&buffers.vectors);
    labeler.AttachPrototypes(&buffers.prototypes);
    labeler.AttachLabels(&buffers.labels);
    labeler.AttachLabellingCovars(&buffers.cluster_covars);
    labeler.AttachOutputCovars(parameters.output_metric != kEuclidean ? &buffers.output_covars
                                                                      : nullptr);
}

void WireLabeler(const RunParameters& parameters, PhoneBuffers& buffers) {
    AttachLabeler(parameters, buffers);
    buffers.labeler.CreateBins();
}

// The parameters are not const because of use_sp. The adapter is tried before the cache is
// created, so a run that falls back to the CPU creates none.
void InitializeLabeler(RunParameters& parameters, int32_t phones, PhoneBuffers& buffers,
                       RunInputs& inputs) {
    // Only an empty -i means no prior file.
    if (parameters.prior_file.c_str()[0] != '\0')
        inputs.ReadPriors(parameters.prior_file.c_str(), phones);
    WireLabeler(parameters, buffers);
    if (parameters.use_sp) {
        int32_t line = 0;
        int32_t sp = 0;
        // Any result but 0 counts as no adapter. The run goes on, and since Cluster_Phone looks at
        // use_sp for every phone, clearing it here is enough to send all labelling down the CPU
        // path.
        if (sp_initapi(1, &line, &sp) != 0) {
            SysMgr_Warning(
                "Unable to initialize Quobel Adapter, reverting to main CPU computation");
            parameters.use_sp = false;
        }
    }
    // Same capacity as the vector buffer, so a phone that fits there fits the cache too.
    if (parameters.use_sp) buffers.labeler.CreateCache(inputs.sizes.phone_vectors());
}

void ReadTrees(const RunParameters& parameters, RunInputs& inputs) {
    inputs.CreateLeafPointers();
    inputs.OpenForest(parameters.forest_file.c_str());
}

// Fills Inputs.sizes, which Create_Buffers and Initialize_Labeler read, so it has to come before
// both.
void Define_Files() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Define_Files",
                 "Defining vector and alignment files");
    FileSets sets = ProgramFileSets();
    DefineFiles(Parameters, Phones, sets, Inputs.sizes);
}

void Create_Buffers() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Create_Buffers",
                 "Creating vector and alignment buffers");
    PhoneBuffers buffers = ProgramBuffers();
    CreateBuffers(Parameters, Inputs.sizes, buffers, FirstRotation, SecondRotation, Inputs);
}

// Passes the program-wide Parameters itself, so a use_sp switched off here is seen by every later
// phase. The phone count is the one Define_Files loaded.
void Initialize_Labeler() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Initialize_Labeler",
                 "Initializing distance computation/labeler");
    PhoneBuffers buffers = ProgramBuffers();
    InitializeLabeler(Parameters, Phones.count(), buffers, Inputs);
}

void Read_Trees() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Read_Trees", "Reading FLP trees");
    ReadTrees(Parameters, Inputs);
}
