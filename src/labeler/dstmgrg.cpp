// DstMgrG: construction, links, the bins and their release.
#include "labeler/dstmgrg.h"

#include <algorithm>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "labeler/carried_passes.h"
#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

void Trace(const char* label, const char* description) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, label, description);
}

// An array of rows references, all none until their rows are obtained, so
// that a run ending half-way through CreateBins releases only what it got.
template <class T>
T** AllocateRowRefs(int32_t rows, const char* label) {
    T** refs = static_cast<T**>(BitMgr_Alloc(rows, sizeof(T*), label));
    std::fill(refs, refs + rows, nullptr);
    return refs;
}

// Skips rows never obtained and sets the caller's own pointer to none, so rows must be the number
// the array was allocated with.
template <class T>
void ReleaseRows(T**& refs, int32_t rows) {
    for (int32_t k = 0; k < rows; ++k)
        if (refs[k] != nullptr) BitMgr_Free(refs[k]);
    BitMgr_Free(refs);
    refs = nullptr;
}

template <class T>
void ReleaseBlock(T*& block) {
    if (block == nullptr) return;
    BitMgr_Free(block);
    block = nullptr;
}

}  // namespace

// Obtains no bins, as their size is known only once prototypes are attached. Constructor and
// destructor are defined here, where CarriedPasses is a complete type, as its unique_ptr requires.
DstMgrG::DstMgrG() : carried_(std::make_unique<CarriedPasses>()) {
    Trace("DstMgrG -> Constructor", "Constructing DstMgrG");
    if (DstMgrGTrace.Display >= 1) DspMgr_Show(5, "Distance............ Mode: Integer");
    if (DstMgrGTrace.Log >= 1) {
        Logfile& log = TrainingLogger();
        log.section("Distance Computation");
        log.print("%-24s %s\n", "Format", "Integer");
        log.flush();
    }
}

// The prototypes must still be attached while any bins exist. The rows are counted by bin_rows_,
// the capacity at creation, not by what the prototypes report now.
DstMgrG::~DstMgrG() {
    Trace("DstMgrG -> Destructor", "Destructing DstMgrG");
    if (mean_bins_ != nullptr) {
        if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before freeing bins");
        ReleaseRows(mean_bins_, bin_rows_);
    }
    if (covar_bins_ != nullptr) {
        if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before freeing bins");
        ReleaseRows(covar_bins_, bin_rows_);
    }
    if (integer_covar_bins_ != nullptr) {
        if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before freeing bins");
        ReleaseRows(integer_covar_bins_, bin_rows_);
    }
    ReleaseBlock(proto_counts_);
    ReleaseBlock(work_);
}

void DstMgrG::HoldVectors(bool held) {
    carried_->Hold(held);
}

// The full flag is read once, at attachment.
void DstMgrG::AttachLabellingCovars(CovMgr* covars) {
    labelling_covars_ = covars;
    labelling_full_ = covars != nullptr && covars->full() ? 1 : 0;
}

// Must come before CreateBins, which obtains covariance bins only when output covariances are
// attached, while BinPlain writes products whenever they are.
void DstMgrG::AttachOutputCovars(CovMgr* covars) {
    output_covars_ = covars;
    output_full_ = covars != nullptr && covars->full() ? 1 : 0;
}

// Sizes the bins by the prototypes' capacity rather than the number in use, so that labels up to
// the capacity have a row. Three bands give a triangle of 6 elements.
void DstMgrG::CreateBins() {
    Trace("DstMgrG ->CreateBins", "Creating prototype bins");
    if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before creating bins");
    const int32_t rows = prototypes_->capacity();
    const int32_t bands = prototypes_->bands();
    const int32_t triangle = bands * (bands + 1) / 2;
    // Set before the first allocation, since the destructor needs it even when only some rows were
    // obtained.
    bin_rows_ = rows;

    proto_counts_ = static_cast<int32_t*>(BitMgr_Alloc(rows, 4, "Proto counts"));
    mean_bins_ = AllocateRowRefs<int64_t>(rows, "Mean bin ptrs");
    for (int32_t k = 0; k < rows; ++k)
        mean_bins_[k] = static_cast<int64_t*>(BitMgr_Alloc(bands, 8, "Mean bins"));

    if (output_covars_ != nullptr) {
        covar_bins_ = AllocateRowRefs<double>(rows, "Covar bin ptrs");
        // These rows take the exact 64-bit sums of products that BinPlain adds; the double rows
        // beside them have the same packed layout.
        integer_covar_bins_ = AllocateRowRefs<int64_t>(rows, "Covar bin ptrs");
        for (int32_t k = 0; k < rows; ++k) {
            covar_bins_[k] = static_cast<double*>(BitMgr_Alloc(triangle, 8, "Covar bins"));
            integer_covar_bins_[k] =
                static_cast<int64_t*>(BitMgr_Alloc(triangle, 8, "Longlong Covar bins"));
        }
    }

    work_ = static_cast<float*>(BitMgr_Alloc(bands, 4, "Normalized vector"));
    // The bins start from zero here, whatever the allocated memory held.
    ClearBins();
}

// The binning passes add to the bins, so they must be cleared before a pass whose sums are to
// stand alone. The carried sums are separate and stay. The prototypes must have the same bands as
// at CreateBins, because the lengths are computed from them again.
void DstMgrG::ClearBins() {
    Trace("DstMgrG ->ClearBins", "Clearing Bins");
    if (mean_bins_ == nullptr) return;
    const int32_t bands = prototypes_->bands();
    const int32_t triangle = bands * (bands + 1) / 2;
    for (int32_t k = 0; k < bin_rows_; ++k) {
        std::fill(mean_bins_[k], mean_bins_[k] + bands, int64_t{0});
        proto_counts_[k] = 0;
        // Both kinds of covariance bins are created together, so one test covers the two.
        if (covar_bins_ != nullptr) {
            std::fill(covar_bins_[k], covar_bins_[k] + triangle, 0.0);
            std::fill(integer_covar_bins_[k], integer_covar_bins_[k] + triangle, int64_t{0});
        }
    }
}
