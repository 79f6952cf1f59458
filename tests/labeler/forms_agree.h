// Labelling passes in every kernel form against the plain form's, for the
// labeler tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernel_forms.h"
#include "labeler_world.h"

struct PassResult {
    std::vector<int16_t> labels;
    int32_t moves;
    bool operator==(const PassResult&) const = default;
};

// Labelling passes from the labels the world holds now, in one form;
// before pass p, stir(p) may change the labels.
inline std::vector<PassResult> Passes(LabelerWorld& w, KernelSet form, int passes,
                                      const std::function<void(int)>& stir) {
    const std::vector<int16_t> start = w.Labels();
    std::copy(start.begin(), start.end(), w.labels.labels());
    ForcedKernels forced(form);
    std::vector<PassResult> out;
    for (int p = 0; p < passes; ++p) {
        if (stir) stir(p);
        w.dst.LabelVectors();
        out.push_back({w.Labels(), w.dst.moves()});
    }
    std::copy(start.begin(), start.end(), w.labels.labels());
    return out;
}

// Every form gives the plain form's labels and moves, pass after pass.
inline void ExpectFormsAgree(LabelerWorld& w, int passes = 1,
                             const std::function<void(int)>& stir = {}) {
    const std::vector<PassResult> plain = Passes(w, KernelSet::kPlain, passes, stir);
    for (KernelSet form : SupportedForms()) {
        if (form == KernelSet::kPlain) continue;
        const std::vector<PassResult> fast = Passes(w, form, passes, stir);
        for (int p = 0; p < passes; ++p) {
            SCOPED_TRACE(testing::Message() << KernelsName(form) << " pass " << p);
            EXPECT_EQ(fast[p].labels, plain[p].labels);
            EXPECT_EQ(fast[p].moves, plain[p].moves);
        }
    }
}

// Before the second pass some labels name no prototype (0, negative, or
// above P, as after prototypes were dropped).
inline std::function<void(int)> StirLabels(LabelerWorld& w) {
    return [&w](int pass) {
        if (pass != 1) return;
        int16_t* labels = w.labels.labels();
        const int16_t above = static_cast<int16_t>(w.protos.in_use() + 1);
        for (int32_t i = 0; i < w.vectors.in_use(); i += 5) labels[i] = i % 3 == 0 ? 0 : above;
        for (int32_t i = 2; i < w.vectors.in_use(); i += 11) labels[i] = -3;
    };
}
