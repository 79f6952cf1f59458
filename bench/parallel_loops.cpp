#include "parallel_loops.h"

#include <immintrin.h>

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

// About 70 ms of one core: eight independent chains of fused multiply-adds
// in the widest vector registers, which keep the core's vector units busy,
// as the labelling kernels do.
__attribute__((target("avx512f"))) double VectorChains512() {
    const __m512 b = _mm512_set1_ps(1.0000001f);
    const __m512 c = _mm512_set1_ps(1e-9f);
    __m512 x0 = _mm512_set1_ps(1.0f), x1 = _mm512_set1_ps(2.0f), x2 = _mm512_set1_ps(3.0f),
           x3 = _mm512_set1_ps(4.0f), x4 = _mm512_set1_ps(5.0f), x5 = _mm512_set1_ps(6.0f),
           x6 = _mm512_set1_ps(7.0f), x7 = _mm512_set1_ps(8.0f);
    for (long i = 0; i < 30'000'000; ++i) {
        x0 = _mm512_fmadd_ps(x0, b, c);
        x1 = _mm512_fmadd_ps(x1, b, c);
        x2 = _mm512_fmadd_ps(x2, b, c);
        x3 = _mm512_fmadd_ps(x3, b, c);
        x4 = _mm512_fmadd_ps(x4, b, c);
        x5 = _mm512_fmadd_ps(x5, b, c);
        x6 = _mm512_fmadd_ps(x6, b, c);
        x7 = _mm512_fmadd_ps(x7, b, c);
    }
    const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(x0, x1), _mm512_add_ps(x2, x3)),
                                   _mm512_add_ps(_mm512_add_ps(x4, x5), _mm512_add_ps(x6, x7)));
    float lanes[16];
    _mm512_storeu_ps(lanes, s);
    return lanes[0];
}

__attribute__((target("avx2,fma"))) double VectorChains256() {
    const __m256 b = _mm256_set1_ps(1.0000001f);
    const __m256 c = _mm256_set1_ps(1e-9f);
    __m256 x0 = _mm256_set1_ps(1.0f), x1 = _mm256_set1_ps(2.0f), x2 = _mm256_set1_ps(3.0f),
           x3 = _mm256_set1_ps(4.0f), x4 = _mm256_set1_ps(5.0f), x5 = _mm256_set1_ps(6.0f),
           x6 = _mm256_set1_ps(7.0f), x7 = _mm256_set1_ps(8.0f);
    for (long i = 0; i < 30'000'000; ++i) {
        x0 = _mm256_fmadd_ps(x0, b, c);
        x1 = _mm256_fmadd_ps(x1, b, c);
        x2 = _mm256_fmadd_ps(x2, b, c);
        x3 = _mm256_fmadd_ps(x3, b, c);
        x4 = _mm256_fmadd_ps(x4, b, c);
        x5 = _mm256_fmadd_ps(x5, b, c);
        x6 = _mm256_fmadd_ps(x6, b, c);
        x7 = _mm256_fmadd_ps(x7, b, c);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(x0, x1), _mm256_add_ps(x2, x3)),
                                   _mm256_add_ps(_mm256_add_ps(x4, x5), _mm256_add_ps(x6, x7)));
    float lanes[8];
    _mm256_storeu_ps(lanes, s);
    return lanes[0];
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
