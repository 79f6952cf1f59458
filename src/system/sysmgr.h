// SysMgr: the run's identity, its routine trace table and its start and
// finish times; the services every manager uses: a trace line when an
// operation starts, a non-fatal warning, and the fatal end of the run with a
// return code (SysMgr_Quit). At exit it writes the completion report and
// closes the training log.
#pragma once

#include <cstdint>

#include "system/fixed_text.h"

class BitMgr;
class DspMgr;
class Logfile;
struct TraceRecord;

class SysMgr {
  public:
    static constexpr int kMaxRoutines = 50;
    // The step that ends the process once a quit has been reported. The
    // default ends the process with the code; tests may install one that
    // throws instead. It must not return.
    using QuitAction = void (*)(int code, const char* message);

    constexpr SysMgr(Logfile& log, DspMgr& dsp, BitMgr& bits)
        : log_(&log), dsp_(&dsp), bits_(&bits) {}

    // Records the start time (done when the program's services start).
    void Start();
    void Identify(const char* version, const char* corpus, const char* process,
                  const char* description);
    void Register(TraceRecord* record);
    void StartTrace();

    void Trace(int level, int threshold, const char* label, const char* description) const;
    // On a thread with an active output capture (output_capture.h) the
    // warning is recorded there.
    void Warning(const char* message);
    // A thread's quit interception (quit_interception.h), if any, comes
    // first; a quit that goes on reports for real, past any output capture.
    [[noreturn]] void Quit(int16_t rc, const char* message);
    void Finish();

    bool quitted() const { return quitted_; }
    int routine_count() const { return count_; }
    const char* version() const { return version_.c_str(); }
    const char* corpus() const { return corpus_.c_str(); }
    const char* start_time() const { return start_.c_str(); }

    void SetQuitAction(QuitAction action) { quit_action_ = action; }
    QuitAction quit_action() const { return quit_action_; }

  private:
    Logfile* log_;
    DspMgr* dsp_;
    BitMgr* bits_;
    FixedText<10> version_{" "};
    FixedText<10> corpus_{" "};
    FixedText<64> process_{""};
    FixedText<64> description_{""};
    int16_t count_ = 0;
    TraceRecord* routines_[kMaxRoutines] = {};
    FixedText<40> start_{" "};
    FixedText<40> finish_{" "};
    bool quitted_ = false;
    QuitAction quit_action_ = nullptr;
};

SysMgr& TheSysMgr();

void SysMgr_Trace(int level, int threshold, const char* label, const char* description);
void SysMgr_Warning(const char* message);
[[noreturn]] void SysMgr_Quit(int16_t rc, const char* message);
void SysMgr_Identify(const char* version, const char* corpus, const char* process,
                     const char* description);
void SysMgr_Register(TraceRecord* record);
void SysMgr_StartTrace();
void SysMgr_Finish();
// Starts the program-wide services: records the start time and registers
// SysMgr_Finish to run at process exit. Called once, after the run driver's
// program-wide managers are constructed, so that it runs before their
// destructors.
void SysMgr_Begin();
