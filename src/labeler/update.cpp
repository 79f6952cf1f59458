// DstMgrG: re-estimation of the prototypes from their bins. New means for
// every metric; for a Gaussian output metric also the covariance (diagonal
// or full), its inverse, the log determinant, the prior and the
// normalisation factor. Prototypes with too few vectors or a singular
// covariance are dropped and the survivors packed to the front.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "labeler/cholesky.h"
#include "labeler/dstmgrg.h"
#include "labeler/prior.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// Rescaling point of the running product of the log determinant.
constexpr double kProductLimit = 1e250;
// The result reported for a full covariance whose inverse or log determinant
// is not finite: it is dropped like one that is not positive definite.
constexpr int kNotFinite = 3;

// One prototype of the pass: its old number, its vector count and its sums.
struct Source {
    int32_t number;
    float n;
    const int64_t* sums;
};

long CountOf(const Source& p) {
    return static_cast<long>(p.n);
}

void LogCounts(const Source& p) {
    if (DstMgrGTrace.Log < 2) return;
    Logfile& log = TrainingLogger();
    log.print(" Prototype %d has %ld counts", p.number, CountOf(p));
    log.flush();
}

void ThrowAway(const Source& p) {
    char text[128];
    std::snprintf(text, sizeof text, "Prototype %d has %ld counts, therefore thrown away", p.number,
                  CountOf(p));
    if (DstMgrGTrace.Display >= 2) DspMgr_Show(5, text);
    if (DstMgrGTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.print(" *** Prototype %d has %ld counts, therefore thrown away", p.number, CountOf(p));
        log.flush();
    }
}

void NotPositiveDefinite(const Source& p) {
    char text[128];
    std::snprintf(text, sizeof text, "Covar matrix for proto %d not sym and pos def", p.number);
    if (DstMgrGTrace.Display >= 2) DspMgr_Show(5, text);
    if (DstMgrGTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.print("Covar matrix for protot %d not sym and pos def", p.number);
        log.flush();
    }
}

void NotPositiveDefinite(const Source& p, int rc) {
    char text[128];
    std::snprintf(text, sizeof text, "Covar matrix for proto %d not sym and pos def, rc=%d",
                  p.number, rc);
    if (DstMgrGTrace.Display >= 2) DspMgr_Show(5, text);
    if (DstMgrGTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.print("Covar matrix for protot %d not sym and pos def, rc=%d", p.number, rc);
        log.flush();
    }
}

// sum / n in single precision, rounded half away from zero, truncated.
int16_t RoundedMean(int64_t sum, float n) {
    float q = static_cast<float>(sum) / n;
    q = q > 0.0f ? q + 0.5f : q - 0.5f;
    return static_cast<int16_t>(q);
}

void WriteMean(const Source& p, int16_t* mean, int32_t bands) {
    for (int32_t j = 0; j < bands; ++j) mean[j] = RoundedMean(p.sums[j], p.n);
}

// The prior and the normalisation factor of a surviving prototype; without
// a prior (frames 0) the prior is 1 and the factor the log determinant.
Weight PriorOf(const Source& p, float log_det, int32_t frames, float phone_prior) {
    if (frames == 0) return {1.0f, log_det};
    return PriorWeight(p.n, static_cast<float>(frames), phone_prior, log_det);
}

// The log determinant from the diagonal values, as a product rescaled into
// a sum of logarithms whenever it passes kProductLimit, or would fall below
// the normal range of a double, where it would lose its digits or vanish.
struct LogDet {
    double product = 1.0;
    double sum = 0.0;
    void Add(double value) {
        const double next = product * value;
        if (next < std::numeric_limits<double>::min()) {
            sum = sum + std::log(product);
            product = value;
        } else {
            product = next;
        }
        if (product > kProductLimit) {
            sum = sum + std::log(product);
            product = 1.0;
        }
    }
    double Total() const { return sum + std::log(product); }
};

void Store(CovMgr& out, int32_t d, const Weight& weight) {
    out.factors()[d] = weight.factor;
    out.priors()[d] = weight.prior;
}

// Element (r, c) of the output row of a full inverse: off-diagonal entries
// doubled, so that the distance sums the lower triangle only.
float FullEntry(const double* inverse, int32_t r, int32_t c) {
    const double value = inverse[PackedIndex(r, c)];
    return static_cast<float>(c < r ? 2.0 * value : value);
}

// A full covariance: true when the prototype survives into row d.
bool UpdateFull(const Source& p, const int64_t* products, double* covar, int32_t bands,
                int16_t* mean, CovMgr& out, int32_t d, int32_t frames, float phone_prior) {
    if (p.n < static_cast<float>(bands)) {
        ThrowAway(p);
        return false;
    }
    LogCounts(p);
    const double n = p.n;
    for (int32_t r = 0; r < bands; ++r) {
        for (int32_t c = 0; c <= r; ++c) {
            const double x = static_cast<double>(products[PackedIndex(r, c)]);
            covar[PackedIndex(r, c)] =
                (x - static_cast<double>(p.sums[r]) * static_cast<double>(p.sums[c]) / n) / n;
        }
    }
    WriteMean(p, mean, bands);

    const int rc = CholeskyFactor(covar, bands);
    if (rc != 0) {
        NotPositiveDefinite(p, rc);
        return false;
    }
    LogDet det;
    for (int32_t j = 0; j < bands; ++j) det.Add(covar[PackedIndex(j, j)]);
    const float log_det = static_cast<float>(2.0 * det.Total());
    const Weight weight = PriorOf(p, log_det, frames, phone_prior);

    if (InvertFromFactor(covar, bands) != 0) SysMgr_Quit(7, "Matrix is singular, no inverse");
    bool finite = std::isfinite(log_det);
    for (int32_t r = 0; r < bands && finite; ++r)
        for (int32_t c = 0; c <= r && finite; ++c) finite = std::isfinite(FullEntry(covar, r, c));
    if (!finite) {
        NotPositiveDefinite(p, kNotFinite);
        return false;
    }

    float* row = out.row(d);
    int32_t idx = 0;
    for (int32_t r = 0; r < bands; ++r) {
        for (int32_t c = 0; c < r; ++c) row[idx++] = FullEntry(covar, r, c);
        row[idx++] = FullEntry(covar, r, r);
    }
    Store(out, d, weight);
    return true;
}

// A diagonal covariance: true when the prototype survives into row d.
bool UpdateDiagonal(const Source& p, const int64_t* products, double* covar, int32_t bands,
                    int16_t* mean, CovMgr& out, int32_t d, int32_t frames, float phone_prior) {
    if (!(p.n > 1.0f)) {
        ThrowAway(p);
        return false;
    }
    LogCounts(p);
    const double n = p.n;
    for (int32_t j = 0; j < bands; ++j) {
        const double x = static_cast<double>(products[PackedIndex(j, j)]);
        const double s = static_cast<double>(p.sums[j]);
        covar[PackedIndex(j, j)] = (x - s * s / n) / n;
    }
    WriteMean(p, mean, bands);

    LogDet det;
    for (int32_t j = 0; j < bands; ++j) {
        // A variance that rounding left at or below 0 (a constant component)
        // is a zero variance.
        const double variance = covar[PackedIndex(j, j)];
        if (!(variance > 0.0)) {
            NotPositiveDefinite(p);
            return false;
        }
        det.Add(variance);
    }
    const float log_det = static_cast<float>(det.Total());
    const Weight weight = PriorOf(p, log_det, frames, phone_prior);

    auto inverse = [&](int32_t j) {
        return static_cast<float>(1.0 / static_cast<float>(covar[PackedIndex(j, j)]));
    };
    bool finite = std::isfinite(log_det);
    for (int32_t j = 0; j < bands && finite; ++j) finite = std::isfinite(inverse(j));
    if (!finite) {
        NotPositiveDefinite(p);
        return false;
    }

    float* row = out.row(d);
    for (int32_t j = 0; j < bands; ++j) row[j] = inverse(j);
    Store(out, d, weight);
    return true;
}

}  // namespace

void DstMgrG::UpdateProtos(int32_t frames, float phone_prior) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->UpdateProtos", "Updating prototypes");
    if (prototypes_ == nullptr) SysMgr_Quit(7, "Must attach protos before updating");
    const int32_t prototypes = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    int32_t d = 0;
    for (int32_t k = 0; k < prototypes; ++k) {
        const Source p{k + 1, static_cast<float>(proto_counts_[k]), mean_bins_[k]};
        int16_t* mean = prototypes_->row(d);
        bool kept = false;
        if (output_covars_ == nullptr) {
            LogCounts(p);
            if (p.n != 0.0f) {
                WriteMean(p, mean, bands);
                kept = true;
            }
        } else if (output_full_ == 1) {
            kept = UpdateFull(p, integer_covar_bins_[k], covar_bins_[k], bands, mean,
                              *output_covars_, d, frames, phone_prior);
        } else {
            kept = UpdateDiagonal(p, integer_covar_bins_[k], covar_bins_[k], bands, mean,
                                  *output_covars_, d, frames, phone_prior);
        }
        if (kept) ++d;
    }
    prototypes_->set_in_use(d);
}
