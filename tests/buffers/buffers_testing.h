// Helpers shared by the buffer manager tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "quit_trap.h"
#include "system/logfile.h"
#include "system/trace.h"
#include "tempdir.h"

// Runs f, which must end the run, and returns its quit.
template <class F>
QuitCalled ExpectQuit(F&& f) {
    auto quit = CatchQuit(std::forward<F>(f));
    EXPECT_TRUE(quit.has_value()) << "the run was expected to end";
    return quit.value_or(QuitCalled{-1, ""});
}

// The training log opened in the working directory for one test, with a
// trace level raised while it lives; text() closes it and returns its text.
class TrainingLogCapture {
  public:
    TrainingLogCapture(int16_t& level, int16_t value) : level_(level), saved_(level) {
        std::filesystem::create_directory("logfiles");
        EXPECT_EQ(TrainingLogger().open("logfiles/test.log", "a"), 0);
        level_ = value;
    }
    ~TrainingLogCapture() {
        level_ = saved_;
        TrainingLogger().close();
    }
    std::string text() {
        TrainingLogger().close();
        return ReadFileText("logfiles/test.log");
    }

  private:
    int16_t& level_;
    int16_t saved_;
};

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

// For death tests: shows the quit message on standard error, where the death
// test matches it, and ends the process with the code.
[[noreturn]] inline void QuitToStderr(int code, const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::_Exit(code);
}
