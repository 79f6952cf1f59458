// End-to-end harness: runs the built program in a fresh temporary directory
// with its own train.dat and input files and a controlled environment, and
// captures its exit status, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tempdir.h"

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Where the program's standard error goes; standard output goes to a file
// in every case. (A run under a file size limit has its console on a pipe.)
enum class ErrorStream {
    kFile,
    kPipe,
    kTerminal,  // a pseudo-terminal of its own: isatty(2) holds in the program
};

class ProgramRun {
  public:
    ProgramRun();

    const std::string& dir() const { return dir_.path(); }
    std::string path(const std::string& name) const { return dir_.file(name); }
    // Writes a file under the run directory, creating its folders.
    void Write(const std::string& name, const std::string& content) const;
    void WriteTrainDat(const std::string& content) const { Write("train.dat", content); }
    std::string Read(const std::string& name) const { return ReadFileText(path(name)); }
    bool Exists(const std::string& name) const { return FileExists(path(name)); }
    // The log of a run whose log directory is <run dir>/logfiles.
    std::string Log(const std::string& version) const {
        return Read("logfiles/" + version + ".log");
    }

    // Sets or removes an environment variable for the run (PATH and HOME pass through).
    void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
    // Shell commands that the program's own process runs before the program
    // (ulimit -n 16): the program then starts through /bin/sh.
    void SetShellCommands(const std::string& commands) { shell_ = commands; }

    // Runs program instead of the built program (a test build of it).
    void SetProgram(const std::string& program) { program_ = program; }
    // Runs under a file size limit (ulimit -f, in bytes); the console then
    // comes through a pipe, which the limit does not reach.
    void SetFileSizeLimit(long bytes) { size_limit_ = bytes; }
    void SetErrorStream(ErrorStream stream) { error_stream_ = stream; }

    // Runs the program with these command-line arguments after its name.
    RunResult Run(const std::vector<std::string>& arguments = {}) const;
    // Starts the run, and ends one that was started: killed with SIGKILL
    // first when kill is set (status -1 unless it had exited).
    pid_t Start(const std::vector<std::string>& arguments = {}) const;
    RunResult Finish(pid_t pid, bool kill = false) const;
    // Runs ramulex-check with these arguments in the run directory, in the same environment.
    RunResult Check(const std::vector<std::string>& arguments = {}) const;

  private:
    pid_t Launch(std::string program, const std::vector<std::string>& arguments) const;

    TempDir dir_;
    TempDir capture_;
    std::map<std::string, std::string> env_;
    std::string shell_;
    std::string program_;
    std::optional<long> size_limit_;
    mutable int console_pipe_ = -1;
    ErrorStream error_stream_ = ErrorStream::kFile;
    mutable int error_channel_ = -1;
};
