/*
 * Holds the program-wide log, console and system manager objects and carries a run from its start
 * time to its closing report. The free functions forward to the single g_sys, which writes through
 * the log and console it was given. A run ends either through Quit, which reports the error and
 * leaves the process, or through Finish at normal exit; quitted_ tells Finish which of the two
 * happened.
 */
#include "system/sysmgr.h"

#include <cstdio>
#include <cstdlib>

#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/no_destroy.h"
#include "system/output_capture.h"
#include "system/output_replacement.h"
#include "system/quit_interception.h"
#include "system/status_line.h"
#include "system/timetext.h"
#include "system/trace.h"

namespace {

constexpr const char* kRule =
    "************************************************************************";

// The program-wide system services, alive for the whole process.
constinit NoDestroy<Logfile> g_log;
constinit NoDestroy<DspMgr> g_dsp;
constinit BitMgr g_bits{g_log.value};
// The constructor stores just the addresses of the other services, which lets it run at compile
// time; the object is therefore usable from constructors of other static objects.
constinit SysMgr g_sys{g_log.value, g_dsp.value, g_bits};

void WriteRule(Logfile& log) {
    log.write(kRule);
    log.write("\n");
}

// The stored text ends in the newline that AsctimeNow adds after 24 characters, which is why the
// reports print it with %.24s.
void StoreNow(FixedText<40>& field) {
    char now[40];
    AsctimeNow(now, sizeof now);
    field.Assign(now);
}

}  // namespace

Logfile& TrainingLogger() {
    return g_log.value;
}
DspMgr& TheDspMgr() {
    return g_dsp.value;
}
BitMgr& TheBitMgr() {
    return g_bits;
}
SysMgr& TheSysMgr() {
    return g_sys;
}

void SysMgr::Start() {
    StoreNow(start_);
}

void SysMgr::Identify(const char* version, const char* corpus, const char* process,
                      const char* description) {
    version_.Assign(version);
    corpus_.Assign(corpus);
    process_.Assign(process);
    description_.Assign(description);
}

// The table keeps the pointer, so the record must outlive its use in StartTrace. Once kMaxRoutines
// records are held, further ones are ignored.
void SysMgr::Register(TraceRecord* record) {
    if (count_ < kMaxRoutines) routines_[count_++] = record;
}

// Creates the log, then sets the master trace levels and copies them to the routines. Records have
// to be registered before this call, as later ones are not reached by the loop.
void SysMgr::StartTrace() {
    char header[80];
    std::snprintf(header, sizeof header, "%s", process_.c_str());
    log_->create(version_.c_str(), header);

    SysMgrTrace.Display = 0;
    SysMgrTrace.Log = 0;
    SysMgrTrace.Debug = 0;
    auto copy_master = [](TraceRecord* record) {
        record->Display = SysMgrTrace.Display;
        record->Log = SysMgrTrace.Log;
        record->Debug = SysMgrTrace.Debug;
    };
    for (int i = 0; i < count_; ++i) copy_master(routines_[i]);
    // These two are set by name, so they get the master levels whether or not they were
    // registered.
    copy_master(&FioMgrTrace);
    copy_master(&BitMgrTrace);

    if (SysMgrTrace.Log >= 2) {
        log_->section("System Trace Parameters");
        log_->print("%-24s %s", "Routine", "Display  Log  Debug");
        log_->flush();
        for (int i = 0; i < count_; ++i) {
            const TraceRecord* r = routines_[i];
            log_->print("%-24s   %3d    %3d   %3d", r->name, r->Display, r->Log, r->Debug);
            log_->flush();
        }
        log_->skip(1);
    }
}

// The level must exceed the threshold: with threshold 0, level 0 is silent and level 1 shows both
// lines.
void SysMgr::Trace(int level, int threshold, const char* label, const char* description) const {
    if (level <= threshold) return;
    dsp_->Show(2, label);
    dsp_->Show(3, description);
}

void SysMgr::Warning(const char* message) {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Warning(*this, message);
        return;
    }
    // Just the console line is limited to this buffer; the log is passed the message itself.
    char status[1024];
    std::snprintf(status, sizeof status, "*** %s", message);
    dsp_->Show(4, status);
    if (log_->is_open()) {
        WriteRule(*log_);
        log_->print("%-24s %s", "Warning", message);
        log_->flush();
        log_->write(kRule);
        log_->write("\n\n");
    }
}

// The interception comes first because it may throw, and nothing must have been reported or marked
// as quitted by then.
void SysMgr::Quit(int16_t rc, const char* message) {
    if (QuitInterception* interception = ActiveQuitInterception())
        interception->Intercept(rc, message);
    StatusLine_Stop();
    // A quit that goes on reports for real, even from captured work.
    CaptureScope reported(nullptr);
    bits_->Report();

    char status[1024];
    std::snprintf(status, sizeof status, "%s -- RC = %d", message, rc);
    dsp_->Show(2, "SysMgr_Quit");
    dsp_->Show(4, status);

    StoreNow(finish_);
    log_->section("Quitting - Error Detected");
    log_->print("%-24s %.24s", "Started", start_.c_str());
    log_->flush();
    log_->print("%-24s %.24s", "Finished", finish_.c_str());
    log_->flush();
    log_->skip(1);
    if (log_->is_open()) WriteRule(*log_);

    // The sign is dropped for the return code: rc -8 gives 8. Widening first lets -32768 become
    // 32768, which int16_t cannot hold.
    int code = rc < 0 ? -static_cast<int>(rc) : rc;
    log_->severe("%-24s %s", "Error Condition", message);
    log_->flush();
    log_->severe("%-24s %d", "Return Code", code);
    log_->flush();
    if (log_->is_open()) WriteRule(*log_);

    // The old value is read before the flag is set: the first quit sees false and goes to
    // std::exit, where Finish finds quitted_ set and just closes the log; a second one sees true.
    bool again = quitted_;
    quitted_ = true;
    // Done by hand because std::_Exit below need not flush the standard streams.
    std::fflush(stdout);
    // A new output not yet in place never outlives the run.
    Temporaries_DiscardAll();
    if (quit_action_ != nullptr) quit_action_(code, message);
    // A quit from an exit handler or a destructor while the process is
    // already ending must not start the exit sequence a second time.
    if (again) std::_Exit(code);
    std::exit(code);
}

// After a quit the report is skipped, since Quit has already written its own, but the log is
// closed in both cases.
void SysMgr::Finish() {
    if (!quitted_) {
        bits_->Report();
        if (log_->is_open()) {
            StoreNow(finish_);
            log_->section("Normal Completion");
            log_->print("%-24s %.24s", "Started", start_.c_str());
            log_->flush();
            log_->print("%-24s %.24s\n", "Finished", finish_.c_str());
            log_->flush();
        }
    }
    log_->close();
}

void SysMgr_Trace(int level, int threshold, const char* label, const char* description) {
    g_sys.Trace(level, threshold, label, description);
}
void SysMgr_Warning(const char* message) {
    g_sys.Warning(message);
}
void SysMgr_Quit(int16_t rc, const char* message) {
    g_sys.Quit(rc, message);
}
void SysMgr_Identify(const char* version, const char* corpus, const char* process,
                     const char* description) {
    g_sys.Identify(version, corpus, process, description);
}
void SysMgr_Register(TraceRecord* record) {
    g_sys.Register(record);
}
void SysMgr_StartTrace() {
    g_sys.StartTrace();
}
void SysMgr_Finish() {
    g_sys.Finish();
}

// Every call would register another run of SysMgr_Finish and overwrite the start time.
void SysMgr_Begin() {
    g_sys.Start();
    std::atexit(SysMgr_Finish);
}
