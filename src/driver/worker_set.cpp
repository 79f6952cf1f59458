#include "driver/worker_set.h"

#include "driver/input_preparation.h"

WorkerSet::WorkerSet(const RunParameters& parameters, const InputSizes& sizes,
                     const IndexEigMgr& second_rotation, const FileSets& program_sets,
                     const QxBins& bins) {
    const SetMgr* from[] = {&program_sets.vectors,      &program_sets.clean_snts,
                            &program_sets.clean_frms,   &program_sets.unclean_snts,
                            &program_sets.unclean_frms, &program_sets.alignments,
                            &program_sets.means,        &program_sets.covars};
    SetMgr* to[] = {&vector_set_,      &clean_snt_set_, &clean_frm_set_, &unclean_snt_set_,
                    &unclean_frm_set_, &alignment_set_, &mean_set_,      &covar_set_};
    for (int i = 0; i < 8; ++i) to[i]->CopySet(*from[i]);
    bins_.set_maker(bins.maker());
    CreatePhoneBuffers(parameters, sizes, buffers_, second_rotation);
    WireLabeler(parameters, buffers_);
}

WorkerSet::~WorkerSet() {
    bins_.Release();
}
