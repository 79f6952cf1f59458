// DstMgrG: handing the labelling and binning passes to the fast kernels of
// the selected instruction set, when they give exactly the plain results.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/carried_bounds.h"
#include "labeler/carried_passes.h"
#include "labeler/dstmgrg.h"
#include "labeler/label_kernels.h"
#include "labeler/pass_splitter.h"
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

// The vectors of part p of parts over count vectors.
struct Range {
    int32_t first;
    int32_t count;
};
Range PartOf(int p, int parts, int32_t count) {
    const auto at = [&](int q) {
        return static_cast<int32_t>(static_cast<int64_t>(count) * q / parts);
    };
    return {at(p), at(p + 1) - at(p)};
}

// Whether a label names one of the protos prototypes in use.
bool NamesPrototype(int32_t label, int32_t protos) {
    return label >= 1 && label <= protos;
}

// Bins of their own for one part of a split binning pass, zeroed.
struct PartBins {
    PartBins(int32_t rows, int32_t bands, int32_t products)
        : mean_rows(rows), product_rows(products > 0 ? rows : 0) {
        means.assign(static_cast<size_t>(rows) * bands, 0);
        counts.assign(static_cast<size_t>(rows), 0);
        sums.assign(static_cast<size_t>(products) * rows, 0);
        for (int32_t k = 0; k < rows; ++k) mean_rows[k] = means.data() + k * bands;
        for (int32_t k = 0; k < static_cast<int32_t>(product_rows.size()); ++k)
            product_rows[k] = sums.data() + static_cast<size_t>(k) * products;
    }
    std::vector<int64_t> means, sums;
    std::vector<int32_t> counts;
    std::vector<int64_t*> mean_rows, product_rows;
};

}  // namespace

int DstMgrG::SplitParts() const {
    if (splitter_ == nullptr) return 1;
    const int32_t least = std::max<int32_t>(1, splitter_->MinPart());
    const int32_t most = vectors_->in_use() / least;
    if (most < 2) return 1;
    return static_cast<int>(std::min<int32_t>(most, splitter_->Idle() + 1));
}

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
    const int parts = SplitParts();
    if (labelling_covars_ == nullptr && protos <= kMaxCarriedProtos) {
        CarriedJob carried{};
        if (carried_->Bounds(job, carried)) {
            bool whole = true;
            const bool ran = LabelInParts(
                job, parts,
                [&](const LabelJob& part, int32_t first) {
                    const CarriedJob rows{carried.slack + first, carried.given + first,
                                          carried.drift};
                    return kernels->euclidean_carried(part, rows);
                },
                whole);
            if (ran && whole)
                carried_->Made(job);
            else
                carried_->Drop();
            return ran;
        }
    }
    carried_->Drop();
    int32_t (*pass)(const LabelJob&) = kernels->euclidean;
    if (labelling_covars_ != nullptr) {
        job.weights = labelling_covars_->rows();
        job.factors = labelling_covars_->factors();
        if (labelling_full_ == 1) {
            pass = kernels->full;
        } else {
            if (!DiagonalAdmitted(*labelling_covars_, protos, bands)) return false;
            pass = kernels->diagonal;
        }
    }
    bool whole = true;
    return LabelInParts(
        job, parts, [pass](const LabelJob& part, int32_t) { return pass(part); }, whole);
}

bool DstMgrG::LabelInParts(const LabelJob& job, int parts,
                           const std::function<int32_t(const LabelJob&, int32_t)>& pass,
                           bool& whole) {
    const int32_t protos = job.protos;
    whole = true;
    if (parts <= 1) {
        const int32_t moves = pass(job, 0);
        if (moves < 0) return false;
        moves_ = moves;
        return true;
    }
    // Each part labels its own vectors; a part that could not get its
    // working storage is labelled in the plain form afterwards. A vector
    // whose own label names no prototype starts from the label just given
    // to the vector before it, which the first such vectors of a part do not
    // know: their labels are kept, to label them again in order once the
    // parts are done.
    std::vector<std::vector<int16_t>> leading(static_cast<size_t>(parts));
    for (int p = 1; p < parts; ++p) {
        const Range r = PartOf(p, parts, job.count);
        for (int32_t i = r.first; i < r.first + r.count && !NamesPrototype(job.labels[i], protos);
             ++i)
            leading[static_cast<size_t>(p)].push_back(job.labels[i]);
    }
    std::vector<int32_t> moves(static_cast<size_t>(parts), -1);
    splitter_->Run(parts, [&](int p) {
        const Range r = PartOf(p, parts, job.count);
        LabelJob part = job;
        part.vectors = job.vectors + r.first;
        part.count = r.count;
        part.labels = job.labels + r.first;
        moves[static_cast<size_t>(p)] = pass(part, r.first);
    });
    moves_ = 0;
    for (int p = 0; p < parts; ++p) {
        const Range r = PartOf(p, parts, job.count);
        if (moves[static_cast<size_t>(p)] < 0) {
            whole = false;
            LabelPlain(r.first, r.first + r.count);
            continue;
        }
        moves_ += moves[static_cast<size_t>(p)];
        // Once a vector keeps the label its part gave it, the part's later
        // vectors started from the right labels. Each of these vectors is a
        // move in either labelling, as its own label named no prototype.
        const std::vector<int16_t>& own = leading[static_cast<size_t>(p)];
        for (size_t j = 0; j < own.size(); ++j) {
            const int32_t i = r.first + static_cast<int32_t>(j);
            const int16_t given = job.labels[i];
            job.labels[i] = own[j];
            --moves_;
            LabelPlain(i, i + 1);
            if (job.labels[i] == given) break;
        }
    }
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
    if (carried_->Bin(job, kernels->bin)) return true;
    const int parts = SplitParts();
    if (parts > 1 && BinSplit(*kernels, parts)) return true;
    return kernels->bin(job);
}

// Part 0 bins into the bins, every other part into bins of its own, added
// to the bins afterwards; a part that could not get its working storage is
// binned in the plain form. False, with no bin touched, when the parts'
// bins cannot be had.
bool DstMgrG::BinSplit(const LabelKernels& kernels, int parts) {
    const int32_t bands = prototypes_->bands();
    const bool products = output_covars_ != nullptr;
    const int32_t triangle = products ? bands * (bands + 1) / 2 : 0;
    std::vector<std::unique_ptr<PartBins>> own;
    try {
        for (int p = 1; p < parts; ++p)
            own.push_back(std::make_unique<PartBins>(bin_rows_, bands, triangle));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int32_t count = vectors_->in_use();
    std::vector<char> binned(static_cast<size_t>(parts), 0);
    splitter_->Run(parts, [&](int p) {
        const Range r = PartOf(p, parts, count);
        PartBins* bins = p == 0 ? nullptr : own[static_cast<size_t>(p - 1)].get();
        const BinJob job{vectors_->rows() + r.first,
                         r.count,
                         bands,
                         labels_->labels() + r.first,
                         bin_rows_,
                         bins != nullptr ? bins->mean_rows.data() : mean_bins_,
                         bins != nullptr ? bins->counts.data() : proto_counts_,
                         !products         ? nullptr
                         : bins != nullptr ? bins->product_rows.data()
                                           : integer_covar_bins_,
                         output_full_ == 1};
        binned[static_cast<size_t>(p)] = kernels.bin(job) ? 1 : 0;
    });
    for (int p = 0; p < parts; ++p) {
        if (binned[static_cast<size_t>(p)] == 0) {
            const Range r = PartOf(p, parts, count);
            BinPlain(r.first, r.first + r.count);
            continue;
        }
        if (p == 0) continue;
        const PartBins& bins = *own[static_cast<size_t>(p - 1)];
        for (int32_t k = 0; k < bin_rows_; ++k) {
            for (int32_t j = 0; j < bands; ++j) mean_bins_[k][j] += bins.mean_rows[k][j];
            proto_counts_[k] += bins.counts[k];
            if (products)
                for (int32_t t = 0; t < triangle; ++t)
                    integer_covar_bins_[k][t] += bins.product_rows[k][t];
        }
    }
    return true;
}
