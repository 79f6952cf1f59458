// DstMgrG's prototype download to the adapter: the means and, for diagonal
// Gaussian labelling, each prototype's band weights and constant term in the
// adapter's 16-bit fixed point.
#include <cmath>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "labeler/dstmgrg.h"
#include "sp/layout.h"
#include "sp/spapi.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// Rounds half away from zero and clamps to 16 bits. A NaN (the square root of
// a negative inverse variance) becomes 0 rather than an undefined conversion.
int16_t ConstantWord(double c) {
    if (std::isnan(c)) return 0;
    c = c < 0 ? c - 0.5 : c + 0.5;
    if (c < -32768.0) return -32768;
    if (c > 32767.0) return 32767;
    return static_cast<int16_t>(c);
}

int16_t WeightWord(double w) {
    if (std::isnan(w)) return 0;
    if (w > 32767.0) w = 32767.0;
    return static_cast<int16_t>(w + 0.5);
}

}  // namespace

void DstMgrG::DownloadProtos(float first_scale, float second_scale) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> DownloadProtos", "Downloading Prototypes");
    adapter_.first_scale = first_scale;
    adapter_.second_scale = second_scale;
    PIE_LoadProtos();
}

void DstMgrG::PIE_LoadProtos() {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> PIE_LoadProtos",
                 "Loading prototypes into PIE");
    const int16_t sp = adapter_.sp;
    const int32_t p = prototypes_->in_use();
    const int32_t bands = prototypes_->bands();
    sp_wdata(sp, layout::kProtoCount, static_cast<int16_t>(p));
    auto write_means = [&](int32_t i) {
        sp_wdatab(sp, layout::kMeans + static_cast<uint32_t>(i * bands), prototypes_->row(i),
                  bands);
    };
    if (labelling_covars_ == nullptr) {
        for (int32_t i = 0; i < p; ++i) write_means(i);
        return;
    }

    // The scales are fixed by the first Gaussian download of the run.
    if (adapter_.scales_pending) {
        const double f1 = adapter_.first_scale;
        const double f2 = adapter_.second_scale;
        double a = 0.0536870912;
        double b = 6.25e-07;
        if (f1 != 0.0 || f2 != 0.0) {
            const double t = f1 * f2 * 4;
            a = 8e-06 / t / t;
            b = 0.00025 / t / 32768;
        }
        adapter_.constant_scale = 0.5 / a;
        adapter_.weight_scale = std::sqrt(0.5) / b;
        adapter_.scales_pending = false;
    }

    const float* factors = labelling_covars_->factors();
    float smallest = 0.0f;
    for (int32_t i = 0; i < p; ++i)
        if (i == 0 || factors[i] < smallest) smallest = factors[i];
    for (int32_t i = 0; i < p; ++i) {
        write_means(i);
        const double c = (double{factors[i]} - double{smallest}) * adapter_.constant_scale;
        sp_wdata(sp, layout::kConstants + static_cast<uint32_t>(i), ConstantWord(c));
        const float* row = labelling_covars_->row(i);
        for (int32_t b = 0; b < bands; ++b) {
            const double w = std::sqrt(double{row[b]}) * adapter_.weight_scale;
            sp_wdata(sp, layout::kWeights + static_cast<uint32_t>(i * bands + b), WeightWord(w));
        }
    }
}
