// Helpers shared by the labeler tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "system/trace.h"

// Runs f with the labeler's console level set and returns what it printed.
template <class F>
std::string Console(int16_t level, F&& f) {
    const int16_t saved = DstMgrGTrace.Display;
    DstMgrGTrace.Display = level;
    testing::internal::CaptureStdout();
    std::forward<F>(f)();
    std::string out = testing::internal::GetCapturedStdout();
    DstMgrGTrace.Display = saved;
    return out;
}
