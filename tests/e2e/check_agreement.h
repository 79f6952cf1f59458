// ramulex-check on the folder of a run that failed on its train.dat, its
// environment or an input file: the check's exit status is the run's return
// code and its report ends with the run's own message.
//
// Out of the check's reach, and so never compared: failures of output writes
// (code 12, 4), resource limits (memory, open files), injected faults
// (allocation failures in tests) and adapter faults during labelling.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

inline std::string CheckOutcome(int code, const std::string& message) {
    return "The run would end with return code " + std::to_string(code) +
           (message.empty() ? "" : ": " + message) + "\n";
}

inline void ExpectCheckAgrees(const ProgramRun& run, int code, const std::string& message) {
    const RunResult check = run.Check();
    EXPECT_EQ(check.status, code) << check.out;
    EXPECT_NE(check.out.find(CheckOutcome(code, message)), std::string::npos)
        << "expected: " << CheckOutcome(code, message) << check.out;
}
