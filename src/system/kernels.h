// The form of the fast kernels (labelling, binning, rotation of frames,
// accumulation of statistics) the run uses. Every fast form gives exactly the results of the plain
// loops it stands in for; the form only decides the speed.
//
// The form is chosen once, at the first call of Kernels(): the one the
// environment variable RAMULEX_KERNELS names ("plain", "avx2" or "avx512")
// when the processor has it, else the best form the processor has below the
// one named, and the best form of the processor when the variable is unset or
// names no form. Tests and benchmarks force a form with UseKernels.
//
// AVX-512 needs the F, BW, VL, DQ and VNNI extensions besides AVX2 and FMA;
// AVX2 needs FMA. Safe to call from several threads.
#pragma once

enum class KernelSet : int { kPlain = 0, kAvx2 = 1, kAvx512 = 2 };

// The form in use.
KernelSet Kernels();
// Whether this processor (and this build) can run the form; plain always.
bool KernelsSupported(KernelSet set);
// The best form this processor can run.
KernelSet BestKernels();
// Forces the form; false, changing nothing, when the processor lacks it.
bool UseKernels(KernelSet set);
// "plain", "avx2" or "avx512".
const char* KernelsName(KernelSet set);
// The form named by text; false when text names none.
bool ParseKernels(const char* text, KernelSet& set);
// The form a setting of RAMULEX_KERNELS gives on this processor (null: unset).
KernelSet KernelsForSetting(const char* setting);
