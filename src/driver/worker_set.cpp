/*
 * Gives a worker file sets copied from the run's and a buffer set of its own, so workers share
 * neither.
 */
#include "driver/worker_set.h"

#include "driver/input_preparation.h"

OwnFileSets::OwnFileSets(const FileSets& from) {
    vectors_.CopySet(from.vectors);
    clean_snts_.CopySet(from.clean_snts);
    clean_frms_.CopySet(from.clean_frms);
    unclean_snts_.CopySet(from.unclean_snts);
    unclean_frms_.CopySet(from.unclean_frms);
    alignments_.CopySet(from.alignments);
    means_.CopySet(from.means);
    covars_.CopySet(from.covars);
}

WorkerSet::WorkerSet(const RunParameters& parameters, const InputSizes& sizes,
                     const IndexEigMgr& second_rotation, const QxBins& bins, VectorFiles& files)
    : vector_files_(files) {
    bins_.set_maker(bins.maker());
    CreatePhoneBuffers(parameters, sizes, buffers_, second_rotation);
    WireLabeler(parameters, buffers_);
}

WorkerSet::~WorkerSet() {
    // Runs before any member is destroyed, so the labeler and buffers still exist while the bins
    // are released.
    bins_.Release();
}
