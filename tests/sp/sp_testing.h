// Helpers shared by the adapter tests: a temporary directory holding a
// profile and the adapter program, with RAMULEX_SP_PROFILE and PMD naming
// them while the object lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "expect_quit.h"
#include "sp/board.h"
#include "sp/profile.h"
#include "tempdir.h"

// One usable SP line: configured, word 18 set, room for 20000 vectors of 50
// bands, data memory enough for the program.
inline std::string SpLine(int k, const std::string& faults = "") {
    return "sp " + std::to_string(k) + " 1 1 999999 16384" + (faults.empty() ? "" : " " + faults) +
           "\n";
}

class AdapterFiles {
  public:
    // Writes the profile text and a valid program file into a fresh
    // directory (entered when enter is set) and points the variables at them.
    explicit AdapterFiles(const std::string& profile, bool enter = false) : dir_(enter) {
        WriteFileText(dir_.file("profile"), profile);
        WriteFileText(dir_.file("tarvov.pmd"), std::string(board::kProgramSignature) + "\n");
        setenv(board::kProfileVariable, dir_.file("profile").c_str(), 1);
        setenv("PMD", (dir_.path() + "/").c_str(), 1);
    }
    ~AdapterFiles() {
        unsetenv(board::kProfileVariable);
        unsetenv("PMD");
    }
    AdapterFiles(const AdapterFiles&) = delete;
    AdapterFiles& operator=(const AdapterFiles&) = delete;

    std::string program() const { return dir_.file("tarvov.pmd"); }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
};
