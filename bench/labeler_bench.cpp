// The labeler's plain loops on synthetic data: 40,000 vectors of 50
// components around P = 10 or 30 prototypes. Times a labelling pass per
// distance mode, a binning pass per output kind and one re-estimation.
//
// Counters: ns_per_vp is nanoseconds per vector and prototype of a
// labelling pass; ns_per_vector the same per vector of a binning pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "labeler_world.h"

namespace {

constexpr int32_t kVectors = 40000;
constexpr int32_t kBands = 50;

enum Metric : int64_t { kEuclidean = 0, kDiagonal = 1, kFull = 2 };

// Vectors scattered around P centres, labelled once, with diagonal and full
// covariances re-estimated from those labels: the state of a phone a few
// iterations into its clustering.
struct Phone {
    explicit Phone(int32_t protos) : world(kBands, protos, kVectors) {
        std::mt19937 rng(static_cast<uint32_t>(protos));
        std::uniform_int_distribution<int> centre(-3000, 3000);
        std::uniform_real_distribution<double> spread(200.0, 900.0);
        std::vector<std::vector<int16_t>> centres;
        std::vector<double> sigma(kBands);
        for (double& s : sigma) s = spread(rng);
        for (int32_t k = 0; k < protos; ++k) {
            std::vector<int16_t> mean(kBands);
            for (int16_t& m : mean) m = static_cast<int16_t>(centre(rng));
            centres.push_back(mean);
            world.AddProto(mean);
        }
        std::uniform_int_distribution<int32_t> pick(0, protos - 1);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int32_t i = 0; i < kVectors; ++i) {
            std::vector<int16_t> v = centres[pick(rng)];
            for (int32_t j = 0; j < kBands; ++j)
                v[j] = static_cast<int16_t>(
                    std::clamp(v[j] + std::lround(sigma[j] * noise(rng)), -32768L, 32767L));
            world.AddVector(v);
        }
        diagonal = &world.NewCovars(0);
        full = &world.NewCovars(1);
        world.dst.AttachOutputCovars(full);  // bins for both output kinds
        world.dst.CreateBins();
        world.dst.LabelVectors();
        labels.assign(world.labels.labels(), world.labels.labels() + kVectors);
        means.resize(protos);
        for (int32_t k = 0; k < protos; ++k) means[k] = world.Mean(k);
        for (CovMgr* out : {diagonal, full}) {
            Reset();
            Output(out);
            world.dst.ClearBins();
            world.dst.BinVectors();
            world.dst.UpdateProtos(0, 1.0f);
        }
        Reset();
    }

    // Back to the labels and means of the first pass.
    void Reset() {
        std::copy(labels.begin(), labels.end(), world.labels.labels());
        for (size_t k = 0; k < means.size(); ++k)
            std::copy(means[k].begin(), means[k].end(), world.protos.row(static_cast<int32_t>(k)));
        world.protos.set_in_use(static_cast<int32_t>(means.size()));
    }
    // The output covariances of a metric, none for Euclidean.
    void Output(CovMgr* covars) { world.dst.AttachOutputCovars(covars); }
    CovMgr* Covars(int64_t metric) const {
        return metric == kEuclidean ? nullptr : metric == kDiagonal ? diagonal : full;
    }

    LabelerWorld world;
    CovMgr* diagonal = nullptr;
    CovMgr* full = nullptr;
    std::vector<int16_t> labels;
    std::vector<std::vector<int16_t>> means;
};

Phone& PhoneOf(int32_t protos) {
    static std::map<int32_t, std::unique_ptr<Phone>> phones;
    auto& phone = phones[protos];
    if (!phone) phone = std::make_unique<Phone>(protos);
    return *phone;
}

void BM_Label(benchmark::State& state) {
    const int64_t metric = state.range(0);
    const int32_t protos = static_cast<int32_t>(state.range(1));
    Phone& phone = PhoneOf(protos);
    phone.Reset();
    DstMgrG& dst = phone.world.dst;
    dst.AttachLabellingCovars(phone.Covars(metric));
    dst.LabelVectors();  // the labels of this metric: later passes start from them
    for (auto _ : state) {
        dst.LabelVectors();
        benchmark::DoNotOptimize(dst.moves());
    }
    state.counters["ns_per_vp"] = benchmark::Counter(
        static_cast<double>(kVectors) * protos,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["moves"] = dst.moves();
    dst.AttachLabellingCovars(nullptr);
}

void BM_Bin(benchmark::State& state) {
    const int64_t metric = state.range(0);
    Phone& phone = PhoneOf(static_cast<int32_t>(state.range(1)));
    phone.Reset();
    DstMgrG& dst = phone.world.dst;
    phone.Output(phone.Covars(metric));
    for (auto _ : state) {
        dst.ClearBins();
        dst.BinVectors();
        benchmark::DoNotOptimize(dst.proto_counts()[0]);
    }
    state.counters["ns_per_vector"] = benchmark::Counter(
        kVectors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdateProtos(benchmark::State& state) {
    const int64_t metric = state.range(0);
    const int32_t protos = static_cast<int32_t>(state.range(1));
    Phone& phone = PhoneOf(protos);
    DstMgrG& dst = phone.world.dst;
    phone.Output(phone.Covars(metric));
    for (auto _ : state) {
        state.PauseTiming();
        phone.Reset();
        dst.ClearBins();
        dst.BinVectors();
        state.ResumeTiming();
        dst.UpdateProtos(kVectors, 0.5f);
    }
    state.counters["survivors"] = phone.world.protos.in_use();
}

void Sizes(benchmark::internal::Benchmark* b, std::vector<int64_t> metrics) {
    for (int64_t protos : {10, 30})
        for (int64_t metric : metrics) b->Args({metric, protos});
    b->ArgNames({"metric", "P"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Label)->Apply([](auto* b) { Sizes(b, {kEuclidean, kDiagonal, kFull}); });
BENCHMARK(BM_Bin)->Apply([](auto* b) { Sizes(b, {kDiagonal, kFull}); });
// A fixed number of runs: each needs its bins filled again, outside the timing.
BENCHMARK(BM_UpdateProtos)->Apply([](auto* b) {
    Sizes(b, {kEuclidean, kDiagonal, kFull});
    b->Iterations(50);
});

}  // namespace

BENCHMARK_MAIN();
