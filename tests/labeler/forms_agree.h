// Labelling passes in every kernel form against the plain form's, for the
// labeler tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernel_forms.h"
#include "labeler/dstmgrg.h"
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

// What an iteration leaves: the labels, the moves, the bins and the
// prototypes re-estimated from them.
struct IterationResult {
    std::vector<int16_t> labels;
    int32_t moves;
    std::vector<int64_t> bins;
    std::vector<int32_t> counts;
    std::vector<int16_t> means;
    bool operator==(const IterationResult&) const = default;
};

// Iterations as a phone's (labelling, binning, new means) from the labels
// and prototypes the world holds now, in one form, the vectors held or not;
// before iteration p, stir(p) may change the labels or the prototypes. The
// world's labels and prototypes are put back afterwards. Needs bins.
inline std::vector<IterationResult> Iterations(LabelerWorld& w, KernelSet form, int iterations,
                                               bool held, const std::function<void(int)>& stir) {
    const std::vector<int16_t> start = w.Labels();
    const int32_t protos = w.protos.in_use();
    const int32_t bands = w.protos.bands();
    std::vector<std::vector<int16_t>> means;
    for (int32_t k = 0; k < w.protos.capacity(); ++k) means.push_back(w.Mean(k));
    ForcedKernels forced(form);
    std::vector<IterationResult> out;
    {
        const HeldVectors hold(w.dst);
        if (!held) w.dst.HoldVectors(false);
        for (int p = 0; p < iterations && w.protos.in_use() > 0; ++p) {
            if (stir) stir(p);
            w.dst.ClearBins();
            w.dst.LabelVectors();
            w.dst.BinVectors();
            IterationResult r{w.Labels(), w.dst.moves(), {}, {}, {}};
            for (int32_t k = 0; k < w.protos.capacity(); ++k)
                r.bins.insert(r.bins.end(), w.dst.mean_bin(k), w.dst.mean_bin(k) + bands);
            r.counts.assign(w.dst.proto_counts(), w.dst.proto_counts() + w.protos.capacity());
            w.dst.UpdateProtos(0, 1.0f);
            for (int32_t k = 0; k < w.protos.in_use(); ++k) {
                const std::vector<int16_t> mean = w.Mean(k);
                r.means.insert(r.means.end(), mean.begin(), mean.end());
            }
            out.push_back(std::move(r));
        }
    }
    std::copy(start.begin(), start.end(), w.labels.labels());
    for (int32_t k = 0; k < w.protos.capacity(); ++k)
        std::copy(means[k].begin(), means[k].end(), w.protos.row(k));
    w.protos.set_in_use(protos);
    return out;
}

// Every form, its vectors held through the iterations, gives the plain
// form's results, iteration after iteration.
inline void ExpectIterationsAgree(LabelerWorld& w, int iterations,
                                  const std::function<void(int)>& stir = {}) {
    const std::vector<IterationResult> plain =
        Iterations(w, KernelSet::kPlain, iterations, false, stir);
    ASSERT_FALSE(plain.empty());
    for (KernelSet form : SupportedForms()) {
        for (bool held : {false, true}) {
            const std::vector<IterationResult> fast = Iterations(w, form, iterations, held, stir);
            ASSERT_EQ(fast.size(), plain.size());
            for (size_t p = 0; p < plain.size(); ++p) {
                SCOPED_TRACE(testing::Message()
                             << KernelsName(form) << (held ? " held" : "") << " iteration " << p);
                EXPECT_EQ(fast[p].labels, plain[p].labels);
                EXPECT_EQ(fast[p].moves, plain[p].moves);
                EXPECT_EQ(fast[p].bins, plain[p].bins);
                EXPECT_EQ(fast[p].counts, plain[p].counts);
                EXPECT_EQ(fast[p].means, plain[p].means);
            }
        }
    }
}
