// Logfile: the training log of one run, plus the shared "error.log" that
// collects the severe errors of every run in the working directory.
//
// States: 0 open, 1 failed (could not open, or a write failed), 2 closed.
// Every write is dropped unless the log is open; severe entries still reach
// "error.log". Callers never act on the results: the log never stops a run.
// On a thread with an active output capture (system/output_capture.h) the
// writes are recorded there instead, to be replayed in order later.
#pragma once

#include <cstdio>
#include <string>

#define RAMULEX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class Logfile {
  public:
    static constexpr int kOpen = 0;
    static constexpr int kFailed = 1;
    static constexpr int kClosed = 2;

    constexpr Logfile() = default;
    Logfile(const Logfile&) = delete;
    Logfile& operator=(const Logfile&) = delete;
    ~Logfile();

    // Opens "<run directory>/logfiles/<name>.log" for appending, the run
    // directory being $SPCH_RUN or "./", and writes header as its first line.
    int create(const char* name, const char* header);
    int open(const char* path, const char* mode);
    int flush();
    int section(const char* title);
    int print(const char* format, ...) RAMULEX_PRINTF(2, 3);
    int skip(int n);
    int severe(const char* format, ...) RAMULEX_PRINTF(2, 3);

    // Direct, unformatted write into the log (the asterisk rules).
    int write(const char* text);
    // Closes the file; the logger goes to its closed state.
    void close();

    bool is_open() const { return state_ == kOpen; }
    int state() const { return state_; }
    const char* stem() const { return stem_; }

    // Builds the 80-column section header line (without its newline).
    static void FormatSection(char* out, unsigned size, const char* title, const char* date20);

  private:
    int put(const char* text);
    void fail();

    static constexpr unsigned kStemCapacity = 4096;
    char stem_[kStemCapacity] = {};
    bool has_stem_ = false;
    std::FILE* file_ = nullptr;
    int state_ = kClosed;
};

// The program's one training log, the "Training Logger".
Logfile& TrainingLogger();

// The path create opens for name: "<run directory>/logfiles/<name>.log".
std::string TrainingLogPath(const char* name);
