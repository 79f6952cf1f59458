// The choice of the kernel form: the names, the setting of RAMULEX_KERNELS on
// this processor, and forcing a form.
#include "system/kernels.h"

#include <gtest/gtest.h>

#include "kernel_forms.h"

namespace {

TEST(KernelsTest, NamesReadBack) {
    for (KernelSet set : {KernelSet::kPlain, KernelSet::kAvx2, KernelSet::kAvx512}) {
        KernelSet read = KernelSet::kPlain;
        ASSERT_TRUE(ParseKernels(KernelsName(set), read)) << KernelsName(set);
        EXPECT_EQ(read, set);
    }
    for (const char* other : {"", "AVX2", "avx", "avx512 ", "sse"}) {
        KernelSet read = KernelSet::kAvx2;
        EXPECT_FALSE(ParseKernels(other, read)) << '"' << other << '"';
        EXPECT_EQ(read, KernelSet::kAvx2);
    }
}

TEST(KernelsTest, SettingNamesAFormTheProcessorHas) {
    const KernelSet best = BestKernels();
    EXPECT_TRUE(KernelsSupported(best));
    EXPECT_TRUE(KernelsSupported(KernelSet::kPlain));
    // Unset or naming no form: the best one.
    EXPECT_EQ(KernelsForSetting(nullptr), best);
    EXPECT_EQ(KernelsForSetting("fastest"), best);
    // A form is taken as named when the processor has it, else the best below.
    for (KernelSet set : {KernelSet::kPlain, KernelSet::kAvx2, KernelSet::kAvx512}) {
        const KernelSet got = KernelsForSetting(KernelsName(set));
        EXPECT_TRUE(KernelsSupported(got));
        EXPECT_LE(static_cast<int>(got), static_cast<int>(set));
        if (KernelsSupported(set)) {
            EXPECT_EQ(got, set);
        }
    }
}

TEST(KernelsTest, ForcingAForm) {
    const KernelSet before = Kernels();
    for (KernelSet set : SupportedForms()) {
        ForcedKernels forced(set);
        EXPECT_EQ(Kernels(), set);
    }
    EXPECT_EQ(Kernels(), before);
    for (KernelSet set : {KernelSet::kAvx2, KernelSet::kAvx512}) {
        if (KernelsSupported(set)) continue;
        EXPECT_FALSE(UseKernels(set));
        EXPECT_EQ(Kernels(), before);
    }
}

}  // namespace
