// DstMgrG's vector cache on the adapter: the phone's vectors go into MSPM
// once (LoadCache); each iteration the adapter labels them (LabelCache) and
// the host reads the per-prototype sums back into the bins (BinCache).
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/dstmgrg.h"
#include "sp/layout.h"
#include "sp/spapi.h"
#include "system/sysmgr.h"
#include "system/trace.h"

void DstMgrG::ClearCache() {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> ClearCache", "Clearing vector cache");
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> Call_PIE", "Calling PIE routine");
    Call_PIE(layout::kClearCache, 3, true);
}

// Vector v starts at MSPM word v * bands, with no gaps: with 50 bands, vector 3 begins at word
// 150. The old cache is cleared before the new vectors go in.
void DstMgrG::LoadCache(int32_t n) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> LoadCache", "Loading vector cache");
    if (n > layout::kMaxVectors)
        SysMgr_Quit(7, "ERROR: Can't use SP for clustering more than 20000 vectors");
    ClearCache();
    const int32_t bands = prototypes_->bands();
    // Contiguous storage already has this layout, so one block transfer replaces a transfer per
    // vector.
    if (vectors_->kind() == storage::kContiguous) {
        sp_wmspmb(adapter_.sp, 0, vectors_->row(0), n * bands);
        return;
    }
    for (int32_t v = 0; v < n; ++v)
        sp_wmspmb(adapter_.sp, static_cast<uint32_t>(v * bands), vectors_->row(v), bands);
}

int32_t DstMgrG::LabelCache(int32_t n) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> LabelCache", "Labeling vectors from cache");
    if (n > layout::kMaxVectors)
        SysMgr_Quit(7, "ERROR: Can't use SP for labeling more than 20000 vectors");
    // The count has to be in data memory before the adapter is called, and the moves are read only
    // after the call.
    sp_wdata(adapter_.sp, layout::kVectorCount, static_cast<int16_t>(n));
    Call_PIE(layout::kLabelCache, 50, false);
    int16_t moves = 0;
    sp_rdata(adapter_.sp, layout::kMoves, &moves);
    // The word arrives signed; the cast turns 0x8000 into 32768 instead of -32768.
    moves_ = static_cast<uint16_t>(moves);
    return moves_;
}

// Overwrites the bins of the prototypes in use with the adapter's sums, so it has to follow
// LabelCache; bins past in_use() are left as they were.
void DstMgrG::BinCache(int32_t n) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> BinCache", "Binning vectors from cache");
    if (n > layout::kMaxVectors)
        SysMgr_Quit(7, "ERROR: Can't use SP for binning more than 20000 vectors");
    if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before binning vectors");
    const int16_t sp = adapter_.sp;
    const int32_t p = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    for (int32_t i = 0; i < p; ++i) {
        for (int32_t b = 0; b < bands; ++b) {
            int32_t sum = 0;
            // Addresses count 16-bit words and a sum takes two: with 50 bands, prototype 1 and
            // band 2 lie at offset 104.
            sp_rldata(sp, layout::kMeanSums + 2 * static_cast<uint32_t>(i * bands + b), &sum);
            // Integer division drops the fraction toward zero: 7 gives 3 and -7 gives -3.
            mean_bins_[i][b] = sum / 2;
        }
        int16_t count = 0;
        sp_rdata(sp, layout::kCounts + static_cast<uint32_t>(i), &count);
        proto_counts_[i] = count;
    }
    // Without output covariances only the means and counts are wanted, and the slower square sums
    // are not fetched.
    if (output_covars_ == nullptr) return;
    for (int32_t i = 0; i < p; ++i) {
        for (int32_t b = 0; b < bands; ++b) {
            // Two 32-bit values, low half first, make the 64-bit sum.
            int32_t halves[2] = {0, 0};
            sp_rldatab(sp, layout::kSquareSums + 4 * static_cast<uint32_t>(i * bands + b), halves,
                       2);
            // Going through uint32_t stops a low half with its top bit set from spreading ones
            // into the high half: -1 contributes 0xFFFFFFFF only.
            const uint64_t value = uint64_t{static_cast<uint32_t>(halves[0])} |
                                   uint64_t{static_cast<uint32_t>(halves[1])} << 32;
            // The index is the diagonal of a lower triangle packed by rows: bands 0, 1, 2 and 3 go
            // to 0, 2, 5 and 9. Other elements are not written here.
            integer_covar_bins_[i][b * (b + 3) / 2] = static_cast<int64_t>(value);
        }
    }
}
