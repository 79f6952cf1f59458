// Running the shards of a plan on an existing engine: a Slurm job array, GNU
// parallel (on this machine or over ssh on machines that share the file
// system) or one after another here. Every shard runs SHARDS/shard.sh NNN,
// which enters the shard, runs the program with SPCH_RUN unset (so that the
// training log is the shard's own), its console into console.txt, and keeps
// the program's return code in NNN/rc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShardsOnDisk {
    std::string folder;              // SHARDS, absolute
    std::vector<std::string> names;  // "000", "001", ...
    std::vector<std::vector<int32_t>> phones;
    std::string run;  // the original run folder
    std::string log;  // the training log of a shard, relative to it
};

// Reads SHARDS/plan.json; false with the reason in problem.
bool ReadShards(const std::string& shards, ShardsOnDisk& on_disk, std::string& problem);

struct RunRequest {
    std::string engine;                  // "slurm", "parallel" or "local"
    std::string program;                 // the program to run; empty: beside this tool, or on PATH
    std::vector<int32_t> only;           // shard numbers to run; empty: all
    std::vector<std::string> extra;      // passed to sbatch or parallel as they are
    int32_t jobs = 0;                    // parallel: --jobs; 0 lets parallel decide
    std::vector<std::string> sshlogins;  // parallel: --sshlogin
    bool wait = false;                   // slurm: sbatch --wait
    bool print = false;                  // slurm: write job.sbatch, do not submit
};

// Runs the request; returns the tool's exit status (0: every shard run
// ended with 0, or the job was submitted or written; 1: a shard failed or
// the engine could not be started) and says what it did on out and err.
int RunShards(const ShardsOnDisk& shards, const RunRequest& request, std::string& out,
              std::string& err);

// The program beside the running tool, or "ramulex" (taken from PATH).
std::string DefaultProgram();
