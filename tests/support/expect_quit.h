// Runs f, which must end the run, and returns its quit (a failed expectation
// and code -1 when it returned).
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "quit_trap.h"

template <class F>
QuitCalled ExpectQuit(F&& f) {
    auto quit = CatchQuit(std::forward<F>(f));
    EXPECT_TRUE(quit.has_value()) << "the run was expected to end";
    return quit.value_or(QuitCalled{-1, ""});
}
