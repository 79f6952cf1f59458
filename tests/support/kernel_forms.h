// The kernel forms of this processor, for tests that run the same work in
// each form and compare the results with the plain form's.
#pragma once

#include <vector>

#include "system/kernels.h"

// The plain form first, then every fast form the processor has.
inline std::vector<KernelSet> SupportedForms() {
    std::vector<KernelSet> forms{KernelSet::kPlain};
    for (KernelSet set : {KernelSet::kAvx2, KernelSet::kAvx512})
        if (KernelsSupported(set)) forms.push_back(set);
    return forms;
}

// Runs with a form forced while it lives, then with the one before.
class ForcedKernels {
  public:
    explicit ForcedKernels(KernelSet set) : previous_(Kernels()) { UseKernels(set); }
    ~ForcedKernels() { UseKernels(previous_); }
    ForcedKernels(const ForcedKernels&) = delete;
    ForcedKernels& operator=(const ForcedKernels&) = delete;

  private:
    KernelSet previous_;
};
