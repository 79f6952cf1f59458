// DstMgrG: labelling of the vectors with their nearest prototype under the
// Euclidean, diagonal Gaussian or full Gaussian distance.
//
// These are the reference forms of the three distances: plain loops in the
// exact order and precision the results depend on. Every intermediate named
// "extended" is formed in long double (the x87 64-bit significand) and
// rounded to float where a single-precision value is kept.
#include <cstdint>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/carried_passes.h"
#include "labeler/dstmgrg.h"
#include "labeler/label_kernels.h"
#include "labeler/label_rule.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// The square of a component difference, exact: 16-bit differences reach 65535.
int64_t Square(int16_t v, int16_t mean) {
    const int64_t d = int64_t{v} - mean;
    return d * d;
}

bool Logging() {
    return DstMgrGTrace.Log >= 3;
}

void LogInitial(int32_t i, int32_t label, double distance) {
    Logfile& log = TrainingLogger();
    log.print("For vector %ld, initial best label = %d, distance = %E", static_cast<long>(i), label,
              distance);
    log.flush();
}

void LogProto(int32_t i, int32_t k, double distance) {
    Logfile& log = TrainingLogger();
    log.print("For vector %ld, proto %d, distance = %E", static_cast<long>(i), k, distance);
    log.flush();
}

void LogGiven(int32_t i, int32_t label) {
    Logfile& log = TrainingLogger();
    log.print("Vector %ld given label %d", static_cast<long>(i), label);
    log.flush();
}

}  // namespace

int64_t EuclideanDistance(const int16_t* v, const int16_t* mean, int32_t bands) {
    int64_t s = 0;
    for (int32_t j = 0; j < bands; ++j) s += Square(v[j], mean[j]);
    return s;
}

// Each step: the square in single precision times the inverse variance,
// added in extended precision, the sum kept in single precision.
float DiagonalDistance(const int16_t* v, const int16_t* mean, const float* w, float g,
                       int32_t bands) {
    float s = g;
    for (int32_t j = 0; j < bands; ++j) {
        const float square = static_cast<float>(Square(v[j], mean[j]));
        s = static_cast<float>(static_cast<long double>(s) +
                               static_cast<long double>(square) * w[j]);
    }
    return s;
}

// g + d^T W d over the packed lower triangle of W (off-diagonal entries
// doubled), every product and sum in extended precision and rounded to
// single precision at once.
float FullGaussianDistance(const int16_t* v, const int16_t* mean, const float* w, float g,
                           int32_t bands, float* work) {
    float e = g;
    int32_t idx = 0;
    for (int32_t j = 0; j < bands; ++j) {
        work[j] = static_cast<float>(int32_t{v[j]} - mean[j]);
        float t = 0.0f;
        for (int32_t c = 0; c <= j; ++c) {
            t = static_cast<float>(static_cast<long double>(t) +
                                   static_cast<long double>(work[c]) * w[idx]);
            ++idx;
        }
        e = static_cast<float>(static_cast<long double>(e) + static_cast<long double>(work[j]) * t);
    }
    return e;
}

void DstMgrG::LabelVectors() {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->LabelVectors", "Labeling vectors");
    moves_ = 0;
    // Without prototypes no label can be given: nothing is labelled and no
    // move is counted.
    if (prototypes_->in_use() == 0) return;
    // The fast forms give the same labels and moves.
    if (LabelFast()) return;
    // Bounds carried past a pass that does not refresh them are dropped.
    carried_->Drop();
    LabelPlain(0, vectors_->in_use());
}

void DstMgrG::LabelPlain(int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        const int16_t* v = vectors_->row(i);
        if (labelling_covars_ == nullptr)
            BestEuclidean(v, i);
        else if (labelling_full_ == 1)
            BestFullGaussian(v, i);
        else
            BestDiagonal(v, i);
    }
}

void DstMgrG::BestEuclidean(const int16_t* v, int32_t i) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->BestEuclidean",
                 "Computing best Euclidean label for current vector");
    const int32_t prototypes = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    int16_t* labels = labels_->labels();
    int32_t a = StartLabel(labels, i, prototypes);

    int64_t best = EuclideanDistance(v, prototypes_->row(a - 1), bands);
    if (Logging()) LogInitial(i, a, static_cast<double>(best));

    for (int32_t k = 1; k <= prototypes; ++k) {
        const int16_t* mean = prototypes_->row(k - 1);
        int64_t s = 0;
        for (int32_t j = 0; j < bands; ++j) {
            s += Square(v[j], mean[j]);
            if (s >= best) break;
        }
        if (Logging()) LogProto(i, k, static_cast<double>(s));
        if (s < best) {
            best = s;
            a = k;
        }
    }

    StoreLabel(labels, i, a, moves_);
    if (Logging()) LogGiven(i, a);
}

void DstMgrG::BestDiagonal(const int16_t* v, int32_t i) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->BestDiagonal",
                 "Computing best label for current vector");
    const int32_t prototypes = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    const float* factors = labelling_covars_->factors();
    int16_t* labels = labels_->labels();
    int32_t a = StartLabel(labels, i, prototypes);

    // The start prototype's distance in full, then the scans of all.
    float best = DiagonalDistance(v, prototypes_->row(a - 1), labelling_covars_->row(a - 1),
                                  factors[a - 1], bands);
    if (Logging()) LogInitial(i, a, best);

    for (int32_t k = 1; k <= prototypes; ++k) {
        const int16_t* mean = prototypes_->row(k - 1);
        const float* w = labelling_covars_->row(k - 1);
        float s = factors[k - 1];
        for (int32_t j = 0; j < bands; ++j) {
            const float square = static_cast<float>(Square(v[j], mean[j]));
            const long double t =
                static_cast<long double>(s) + static_cast<long double>(square) * w[j];
            s = static_cast<float>(t);
            // The scan stops on the unrounded value.
            if (t > best) break;
        }
        if (Logging()) LogProto(i, k, s);
        if (s < best) {
            best = s;
            a = k;
        }
    }

    if (Logging()) LogGiven(i, a);
    StoreLabel(labels, i, a, moves_);
}

void DstMgrG::BestFullGaussian(const int16_t* v, int32_t i) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG ->BestFullGaussian",
                 "Computing best label for current vector");
    const int32_t prototypes = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    const float* factors = labelling_covars_->factors();
    int16_t* labels = labels_->labels();
    int32_t a = StartLabel(labels, i, prototypes);

    auto distance = [&](int32_t k) {
        return FullGaussianDistance(v, prototypes_->row(k - 1), labelling_covars_->row(k - 1),
                                    factors[k - 1], bands, work_);
    };

    float best = distance(a);
    for (int32_t k = 1; k <= prototypes; ++k) {
        const float s = distance(k);
        if (s < best) {
            best = s;
            a = k;
        }
    }
    StoreLabel(labels, i, a, moves_);
}
