// DstMgrG: handing the labelling and binning passes to the fast kernels of
// the selected instruction set, when they give exactly the plain results.
#include <cmath>
#include <cstdint>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/dstmgrg.h"
#include "labeler/label_kernels.h"
#include "system/kernels.h"
#include "system/trace.h"

namespace {

const LabelKernels* Selected() {
    switch (Kernels()) {
#if defined(RAMULEX_X86_KERNELS)
        case KernelSet::kAvx512:
            return &kAvx512LabelKernels;
        case KernelSet::kAvx2:
            return &kAvx2LabelKernels;
#endif
        default:
            return nullptr;
    }
}

// The diagonal kernel bounds every distance and computes only the prototypes
// that can still win; the bound and the plain form's early stop both rely on
// sums that never decrease, so on terms that are finite and not negative.
bool DiagonalAdmitted(const CovMgr& covars, int32_t protos, int32_t bands) {
    if (bands > kMaxDiagonalBands) return false;
    for (int32_t k = 0; k < protos; ++k) {
        if (!std::isfinite(covars.factors()[k])) return false;
        const float* w = covars.row(k);
        for (int32_t j = 0; j < bands; ++j)
            if (!(w[j] >= 0.0f) || !std::isfinite(w[j])) return false;
    }
    return true;
}

}  // namespace

bool DstMgrG::LabelFast() {
    const LabelKernels* kernels = Selected();
    if (kernels == nullptr) return false;
    // The per-vector trace lines and the level-3 log lines come from the
    // plain form.
    if (DstMgrGTrace.Display > 1 || DstMgrGTrace.Log >= 3) return false;
    const int32_t protos = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    LabelJob job{vectors_->rows(), vectors_->in_use(), prototypes_->rows(), protos, bands, nullptr,
                 nullptr,          labels_->labels()};
    int32_t moves = -1;
    if (labelling_covars_ == nullptr) {
        moves = kernels->euclidean(job);
    } else {
        job.weights = labelling_covars_->rows();
        job.factors = labelling_covars_->factors();
        if (labelling_full_ == 1) {
            moves = kernels->full(job);
        } else {
            if (!DiagonalAdmitted(*labelling_covars_, protos, bands)) return false;
            moves = kernels->diagonal(job);
        }
    }
    if (moves < 0) return false;
    moves_ = moves;
    return true;
}

bool DstMgrG::BinFast() {
    const LabelKernels* kernels = Selected();
    if (kernels == nullptr || mean_bins_ == nullptr) return false;
    if (output_covars_ != nullptr && integer_covar_bins_ == nullptr) return false;
    const BinJob job{vectors_->rows(),
                     vectors_->in_use(),
                     prototypes_->bands(),
                     labels_->labels(),
                     bin_rows_,
                     mean_bins_,
                     proto_counts_,
                     output_covars_ != nullptr ? integer_covar_bins_ : nullptr,
                     output_full_ == 1};
    return kernels->bin(job);
}
