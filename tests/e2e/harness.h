// End-to-end harness: runs the built program in a fresh temporary directory
// with its own train.dat and input files and a controlled environment, and
// captures its exit status, standard output and standard error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tempdir.h"

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Where the program's standard error goes; standard output goes to a file
// in every case.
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

    void SetErrorStream(ErrorStream stream) { error_stream_ = stream; }

    RunResult Run() const;
    // Runs ramulex-check with args in the run directory, in the same environment.
    RunResult Check(const std::vector<std::string>& args = {}) const;

  private:
    RunResult Exec(const char* program, const std::vector<std::string>& args) const;

    TempDir dir_;
    TempDir capture_;
    std::map<std::string, std::string> env_;
    ErrorStream error_stream_ = ErrorStream::kFile;
};
