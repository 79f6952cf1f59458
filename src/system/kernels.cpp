/*
 * Picks the form of the kernels from what the processor supports, the environment setting and a
 * forced choice. Kernels() returns the form UseKernels stored, if there is one, else the start-up
 * choice, which is worked out once and kept. Both pass through Detect before they are used, so a
 * form the processor lacks is not returned.
 */
#include "system/kernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool Detect(KernelSet set) {
    switch (set) {
        case KernelSet::kPlain:
            return true;
#if defined(RAMULEX_X86_KERNELS)
        case KernelSet::kAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case KernelSet::kAvx512:
            return Detect(KernelSet::kAvx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vnni");
#endif
        // Without RAMULEX_X86_KERNELS the vector forms land here too, leaving kPlain as the one
        // form detected.
        default:
            return false;
    }
}

// The forced form, or -1 while the start-up choice holds.
std::atomic<int> g_forced{-1};

KernelSet StartupChoice() {
    // The static is initialised once even when several threads arrive together; later changes to
    // the variable have no effect.
    static const KernelSet chosen = KernelsForSetting(std::getenv("RAMULEX_KERNELS"));
    return chosen;
}

}  // namespace

bool KernelsSupported(KernelSet set) {
    return Detect(set);
}

KernelSet BestKernels() {
    for (KernelSet set : {KernelSet::kAvx512, KernelSet::kAvx2})
        if (Detect(set)) return set;
    return KernelSet::kPlain;
}

KernelSet KernelsForSetting(const char* setting) {
    KernelSet wanted = KernelSet::kAvx512;
    // The loop below steps down one value at a time: "avx512" on a processor with AVX2 and FMA
    // alone goes from 2 to 1. It ends at kPlain at the latest, which Detect accepts.
    if (setting == nullptr || !ParseKernels(setting, wanted)) wanted = KernelSet::kAvx512;
    while (!Detect(wanted)) wanted = static_cast<KernelSet>(static_cast<int>(wanted) - 1);
    return wanted;
}

KernelSet Kernels() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    return forced >= 0 ? static_cast<KernelSet>(forced) : StartupChoice();
}

bool UseKernels(KernelSet set) {
    if (!Detect(set)) return false;
    g_forced.store(static_cast<int>(set), std::memory_order_relaxed);
    return true;
}

const char* KernelsName(KernelSet set) {
    switch (set) {
        case KernelSet::kAvx2:
            return "avx2";
        case KernelSet::kAvx512:
            return "avx512";
        default:
            return "plain";
    }
}

bool ParseKernels(const char* text, KernelSet& set) {
    for (KernelSet candidate : {KernelSet::kPlain, KernelSet::kAvx2, KernelSet::kAvx512}) {
        if (std::strcmp(text, KernelsName(candidate)) == 0) {
            set = candidate;
            return true;
        }
    }
    return false;
}
