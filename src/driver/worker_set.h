// What a worker of a multi-threaded run owns beside the program-wide objects.
// OwnFileSets: eight file sets of an object's own, empty or copies of
// others, measures included, to name members with. WorkerSet: a buffer set
// of its own, created at the capacities of the program-wide set and wired
// the same way, reading through its own vector file and sharing the run's
// second rotation, which it only reads, and the run's kept vector files.
#pragma once

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "driver/vector_files.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "system/fiomgr.h"

struct RunParameters;

class OwnFileSets {
  public:
    OwnFileSets() = default;
    explicit OwnFileSets(const FileSets& from);
    OwnFileSets(const OwnFileSets&) = delete;
    OwnFileSets& operator=(const OwnFileSets&) = delete;

    FileSets& sets() { return sets_; }

  private:
    SetMgr vectors_, clean_snts_, clean_frms_, unclean_snts_, unclean_frms_, alignments_, means_,
        covars_;
    FileSets sets_{.vectors = vectors_,
                   .clean_snts = clean_snts_,
                   .clean_frms = clean_frms_,
                   .unclean_snts = unclean_snts_,
                   .unclean_frms = unclean_frms_,
                   .alignments = alignments_,
                   .means = means_,
                   .covars = covars_};
};

class WorkerSet {
  public:
    // bins: the program-wide bins, whose way of making a bin this set's use;
    // files: the run's kept vector files, which every set reads through.
    WorkerSet(const RunParameters& parameters, const InputSizes& sizes,
              const IndexEigMgr& second_rotation, const QxBins& bins, VectorFiles& files);
    // A set with nothing created yet, for the input preparation
    // (CreateBuffers, InitializeLabeler) to make as it makes the program's.
    explicit WorkerSet(VectorFiles& files) : vector_files_(files) {}
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    PhoneBuffers& buffers() { return buffers_; }

  private:
    FioMgr vector_file_;
    VecMgr vectors_;
    LblMgr labels_;
    ProMgr prototypes_;
    CovMgr cluster_covars_, output_covars_;
    RotatedMgr rotated_;
    SeqMgr align_, clean_snts_, clean_frms_, unclean_snts_, unclean_frms_;
    QxBins bins_;
    VectorFiles& vector_files_;
    // Destroyed before the buffers it is linked to.
    DstMgrG labeler_;
    PhoneBuffers buffers_{.vectors = vectors_,
                          .labels = labels_,
                          .prototypes = prototypes_,
                          .cluster_covars = cluster_covars_,
                          .output_covars = output_covars_,
                          .labeler = labeler_,
                          .rotated = rotated_,
                          .vector_file = vector_file_,
                          .vector_files = vector_files_,
                          .align = align_,
                          .clean_snts = clean_snts_,
                          .clean_frms = clean_frms_,
                          .unclean_snts = unclean_snts_,
                          .unclean_frms = unclean_frms_,
                          .bins = bins_};
};
