// DstMgrG: adding the labelled vectors to the bins of their prototypes.
// Integer work only: exact 64-bit sums of the components and of their
// products.
#include <cstdint>

#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/cholesky.h"
#include "labeler/dstmgrg.h"
#include "system/sysmgr.h"
#include "system/trace.h"

void DstMgrG::BinVectors() {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->BinVectors", "Binning vectors");
    if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before binning vectors");
    // The fast forms give the same bins.
    if (BinFast()) return;
    BinPlain(0, vectors_->in_use());
}

void DstMgrG::BinPlain(int32_t first, int32_t end) {
    const int32_t bands = prototypes_->bands();
    const int16_t* labels = labels_->labels();
    for (int32_t i = first; i < end; ++i) {
        const int32_t k = labels[i];
        if (k <= 0) continue;
        const int16_t* v = vectors_->row(i);
        int64_t* sums = mean_bins_[k - 1];
        for (int32_t j = 0; j < bands; ++j) sums[j] += v[j];
        if (output_covars_ != nullptr) {
            int64_t* products = integer_covar_bins_[k - 1];
            if (output_full_ == 1) {
                for (int32_t r = 0; r < bands; ++r)
                    for (int32_t c = 0; c <= r; ++c)
                        products[PackedIndex(r, c)] += int32_t{v[r]} * int32_t{v[c]};
            } else {
                for (int32_t j = 0; j < bands; ++j)
                    products[PackedIndex(j, j)] += int32_t{v[j]} * int32_t{v[j]};
            }
        }
        ++proto_counts_[k - 1];
    }
}
