// What a whole run leaves behind, for comparing runs byte for byte: its exit
// status, console, standard error stream, training log and "error.log"
// (their dates masked) and every file of its means and covars folders.
#pragma once

#include <map>
#include <string>

#include "harness.h"

struct RunBytes {
    int status = -1;
    std::string out, err, log, errors;
    std::map<std::string, std::string> outputs;  // "means/synth.001" -> bytes
    RunResult check;  // of ramulex-check on the folder of a run that failed
};

// Runs the program in run's folder on threads (RAMULEX_THREADS) and collects
// what it leaves in the means and covars folders, the log of version and
// "error.log"; when the run fails, ramulex-check on the folder too.
RunBytes RunAndCollect(ProgramRun& run, int threads, const std::string& version);

// Expects other to hold the bytes of one, field by field.
void ExpectSameBytes(const RunBytes& one, const RunBytes& other);
