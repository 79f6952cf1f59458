// A buffer set of a worker's own, beside the program-wide one: the managers
// one phone's pass fills, created at the capacities of the program-wide set
// and wired the same way, the Qx bins its leaves borrow, and copies of the
// eight file sets to name members with. It reads through its own vector file
// and shares the run's second rotation, which it only reads.
#pragma once

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "system/fiomgr.h"

struct RunParameters;

class WorkerSet {
  public:
    // bins: the program-wide bins, whose way of making a bin this set's use.
    WorkerSet(const RunParameters& parameters, const InputSizes& sizes,
              const IndexEigMgr& second_rotation, const FileSets& program_sets, const QxBins& bins);
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    FileSets& sets() { return sets_; }
    PhoneBuffers& buffers() { return buffers_; }

  private:
    SetMgr vector_set_, clean_snt_set_, clean_frm_set_, unclean_snt_set_, unclean_frm_set_,
        alignment_set_, mean_set_, covar_set_;
    FioMgr vector_file_;
    VecMgr vectors_;
    LblMgr labels_;
    ProMgr prototypes_;
    CovMgr cluster_covars_, output_covars_;
    RotatedMgr rotated_;
    SeqMgr align_, clean_snts_, clean_frms_, unclean_snts_, unclean_frms_;
    QxBins bins_;
    // Destroyed before the buffers it is linked to.
    DstMgrG labeler_;
    FileSets sets_{vector_set_,      clean_snt_set_, clean_frm_set_, unclean_snt_set_,
                   unclean_frm_set_, alignment_set_, mean_set_,      covar_set_};
    PhoneBuffers buffers_{vectors_,       labels_,     prototypes_, cluster_covars_,
                          output_covars_, labeler_,    rotated_,    vector_file_,
                          align_,         clean_snts_, clean_frms_, unclean_snts_,
                          unclean_frms_,  bins_};
};
