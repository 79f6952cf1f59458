// DstMgrG: the labeler of the clustering iterations. It gives every vector of
// the phone the number of its nearest prototype (Euclidean, diagonal Gaussian
// or full Gaussian distance), accumulates per-prototype sums of the labelled
// vectors in its bins and re-estimates the prototypes from them.
//
// It works on buffers the run driver links to it (vectors, prototypes,
// labels, covariances) and owns only its bins and a work vector, obtained by
// CreateBins from the prototype capacity and released by the destructor.
//
// The adapter operations (CreateCache to BinCache) label and bin the same
// vectors on the signal-processor adapter instead of LabelVectors and
// BinVectors; they live in the sp library, with the adapter's state below.
//
// Every class member is usable on a local object, so that tests and workers
// can run their own labeler beside the program-wide one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CarriedPasses;
class CovMgr;
class LblMgr;
class ProMgr;
class VecMgr;
class PassSplitter;
struct LabelJob;
struct LabelKernels;

class DstMgrG {
  public:
    DstMgrG();
    ~DstMgrG();
    DstMgrG(const DstMgrG&) = delete;
    DstMgrG& operator=(const DstMgrG&) = delete;

    // ---- links (the run driver sets them; none until then)
    void AttachVectors(VecMgr* vectors) { vectors_ = vectors; }
    void AttachPrototypes(ProMgr* prototypes) { prototypes_ = prototypes; }
    void AttachLabels(LblMgr* labels) { labels_ = labels; }
    // The covariances used for labelling, or none for Euclidean labelling;
    // the full flag follows the CovMgr (1 when its rows are full).
    void AttachLabellingCovars(CovMgr* covars);
    // The covariances UpdateProtos fills, or none for no covariance estimation.
    void AttachOutputCovars(CovMgr* covars);
    // Threads that may take parts of the fast passes, or none.
    void AttachSplitter(PassSplitter* splitter) { splitter_ = splitter; }
    PassSplitter* splitter() const { return splitter_; }
    // Whether the components of the vectors in use stay as they are from
    // now on (until the next call): the fast passes may then carry bounds
    // and sums from one pass to the next (carried_passes.h), with the same
    // results. Either call drops what was carried.
    void HoldVectors(bool held);

    // ---- main processor
    void CreateBins();
    void ClearBins();
    // Labels every vector in use and sets moves.
    void LabelVectors();
    // Label one vector: v is row i of the vectors, its label labels[i].
    void BestEuclidean(const int16_t* v, int32_t i);
    void BestDiagonal(const int16_t* v, int32_t i);
    void BestFullGaussian(const int16_t* v, int32_t i);
    void BinVectors();
    // frames: the vectors of the phone, or 0 when no prior is applied.
    void UpdateProtos(int32_t frames, float phone_prior);

    // ---- adapter (defined in the sp library)
    void CreateCache(int32_t vectors);
    void PIE_LabelInit();
    void ClearCache();
    void LoadCache(int32_t n);
    void DownloadProtos(float first_scale, float second_scale);
    void PIE_LoadProtos();
    int32_t LabelCache(int32_t n);
    void BinCache(int32_t n);

    // ---- state
    int32_t moves() const { return moves_; }
    VecMgr* vectors() const { return vectors_; }
    ProMgr* prototypes() const { return prototypes_; }
    LblMgr* labels() const { return labels_; }
    CovMgr* labelling_covars() const { return labelling_covars_; }
    CovMgr* output_covars() const { return output_covars_; }
    int16_t labelling_full() const { return labelling_full_; }
    int16_t output_full() const { return output_full_; }

    // The bins, rows 0 to capacity - 1 (none before CreateBins). A
    // triangular row holds the packed lower triangle, element (r, c), c <= r,
    // at r * (r + 1) / 2 + c.
    int64_t* mean_bin(int32_t k) const { return mean_bins_[k]; }
    double* covar_bin(int32_t k) const { return covar_bins_[k]; }
    int64_t* integer_covar_bin(int32_t k) const { return integer_covar_bins_[k]; }
    int32_t* proto_counts() const { return proto_counts_; }
    bool has_covar_bins() const { return covar_bins_ != nullptr; }
    bool has_bins() const { return mean_bins_ != nullptr; }

    // Adapter state, one per run.
    struct Adapter {
        int16_t sp = 0;            // the attached SP, 1 to 16; 0 before attachment
        int32_t first_use = 1;     // cleared once the first CreateCache ran PIE_LabelInit
        float first_scale = 0.0f;  // rotation scale factors of the last DownloadProtos
        float second_scale = 0.0f;
        double constant_scale = 0.0;  // A
        double weight_scale = 0.0;    // B
        bool scales_pending = true;   // A and B still to be computed
    };
    const Adapter& adapter() const { return adapter_; }

  private:
    // The fast forms of LabelVectors and BinVectors (label_fast.cpp): false
    // when the plain form must run (the plain kernels are selected, the
    // detail traces or log lines are on, or the inputs are outside what a
    // fast form handles exactly).
    bool LabelFast();
    bool BinFast();
    // Runs pass(part, first) over job in parts (one piece when parts <= 1),
    // the parts of a split pass as one pass: false when the pass in one
    // piece could not get its working storage (the caller then runs the
    // plain form); whole false when a part of a split pass was labelled in
    // the plain form.
    bool LabelInParts(const LabelJob& job, int parts,
                      const std::function<int32_t(const LabelJob&, int32_t)>& pass, bool& whole);
    // Parts for a split pass over the vectors in use (1: in one piece).
    int SplitParts() const;
    bool BinSplit(const LabelKernels& kernels, int parts);
    // The plain passes over vectors first to end - 1.
    void LabelPlain(int32_t first, int32_t end);
    void BinPlain(int32_t first, int32_t end);
    void Call_PIE(int16_t command, int32_t timeout, bool clearing);

    PassSplitter* splitter_ = nullptr;
    std::unique_ptr<CarriedPasses> carried_;
    VecMgr* vectors_ = nullptr;
    ProMgr* prototypes_ = nullptr;
    CovMgr* labelling_covars_ = nullptr;
    CovMgr* output_covars_ = nullptr;
    LblMgr* labels_ = nullptr;
    int32_t moves_ = 0;
    int16_t labelling_full_ = 0;
    int16_t output_full_ = 0;
    float* work_ = nullptr;                   // "Normalized vector", bands values
    int64_t** mean_bins_ = nullptr;           // capacity rows of bands sums
    double** covar_bins_ = nullptr;           // capacity rows of T doubles, or none
    int64_t** integer_covar_bins_ = nullptr;  // capacity rows of T sums, or none
    int32_t* proto_counts_ = nullptr;         // capacity counts
    int32_t bin_rows_ = 0;                    // capacity the bins were created with
    Adapter adapter_;
};

// Holds a labeler's vectors (DstMgrG::HoldVectors) for its own lifetime.
class HeldVectors {
  public:
    explicit HeldVectors(DstMgrG& labeler) : labeler_(labeler) { labeler_.HoldVectors(true); }
    ~HeldVectors() { labeler_.HoldVectors(false); }
    HeldVectors(const HeldVectors&) = delete;
    HeldVectors& operator=(const HeldVectors&) = delete;

  private:
    DstMgrG& labeler_;
};
