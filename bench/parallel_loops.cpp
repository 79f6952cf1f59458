#include "parallel_loops.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// About 70 ms of one core: a chain of dependent multiply-adds, which waits
// on each result, so that caches, memory and a second hardware thread on
// the core neither speed it up nor slow it down.
double ScalarChain() {
    double y = 1.0;
    for (long i = 0; i < 40'000'000; ++i) y = y * 1.0000001 + 1e-9;
    return y;
}

// About 70 ms of one core: eight independent chains of multiply-adds in
// vectors of V, which keep the core's vector units busy, as the labelling
// kernels do. Inlined into a caller built for the instruction set of V.
template <class V>
[[gnu::always_inline]] inline double Chains() {
    V x[8];
    for (int k = 0; k < 8; ++k) x[k] = V{} + static_cast<float>(k + 1);
    for (long i = 0; i < 30'000'000; ++i)
        for (V& v : x) v = v * 1.0000001f + 1e-9f;
    V sum = V{};
    for (const V& v : x) sum += v;
    return sum[0];
}

using Floats16 = float __attribute__((vector_size(64)));
using Floats8 = float __attribute__((vector_size(32)));

__attribute__((target("avx512f"))) double VectorChains512() {
    return Chains<Floats16>();
}
__attribute__((target("avx2,fma"))) double VectorChains256() {
    return Chains<Floats8>();
}

double VectorChains() {
    if (__builtin_cpu_supports("avx512f")) return VectorChains512();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorChains256();
    return ScalarChain();
}

// Wall time of loop on threads at once.
double Seconds(double (*loop)(), int threads) {
    std::vector<double> values(static_cast<size_t>(threads), 0.0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (double& v : values) running.emplace_back([&v, loop] { v = loop(); });
    for (std::thread& t : running) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The values are used, so that the loops stay.
    return values.front() != 0.0 ? seconds : 0.0;
}

double Speedup(double (*loop)(), int threads) {
    const double one = std::min(Seconds(loop, 1), Seconds(loop, 1));
    return threads * one / Seconds(loop, threads);
}

}  // namespace

LoopFigures ParallelLoops(int threads) {
    return {Speedup(ScalarChain, threads), Speedup(VectorChains, threads)};
}
