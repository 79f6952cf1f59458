// Helpers shared by the buffer manager tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "expect_quit.h"
#include "log_capture.h"
#include "system/trace.h"
#include "tempdir.h"

// Runs f with FioMgr's trace lines shown and returns them.
template <class F>
std::string FioTrace(F&& f) {
    FioMgrTrace.Display = 2;
    testing::internal::CaptureStdout();
    std::forward<F>(f)();
    std::string out = testing::internal::GetCapturedStdout();
    FioMgrTrace.Display = 0;
    return out;
}

// How many times a FioMgr operation ("Read", "Skip", "Write") shows in a trace.
inline int FioCalls(const std::string& trace, const std::string& operation) {
    const std::string line = "FioMgr -> " + operation + "\n";
    int n = 0;
    for (size_t at = trace.find(line); at != std::string::npos; at = trace.find(line, at + 1)) ++n;
    return n;
}
