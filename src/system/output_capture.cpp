/*
 * Keeps one thread-local pointer to the capture in force, and turns calls meant for consoles, logs
 * and the system manager into a list that can be carried out later. Each recording method appends
 * an entry with the operation, the address of its target and its own copy of the text; Replay
 * walks the list and calls the matching method of each target. Targets are held by address, so
 * they must still exist at replay.
 */
#include "system/output_capture.h"

#include <utility>

#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"

namespace {
thread_local OutputCapture* t_capture = nullptr;
}  // namespace

OutputCapture* ActiveCapture() {
    return t_capture;
}

// The outer capture is saved before the new one takes its place, so scopes nest: A, then null
// inside it, then A again. They must end in reverse order of their start, on the same thread.
CaptureScope::CaptureScope(OutputCapture* capture) : previous_(t_capture) {
    t_capture = capture;
}

CaptureScope::~CaptureScope() {
    t_capture = previous_;
}

void OutputCapture::Show(const DspMgr& dsp, int kind, const char* text) {
    entries_.push_back({.op = Op::kShow, .dsp = &dsp, .number = kind, .text = text});
}
void OutputCapture::ShowError(const DspMgr& dsp, const char* text) {
    entries_.push_back({.op = Op::kShowError, .dsp = &dsp, .text = text});
}
void OutputCapture::Warning(SysMgr& sys, const char* message) {
    entries_.push_back({.op = Op::kWarning, .sys = &sys, .text = message});
}
void OutputCapture::Section(Logfile& log, const char* title) {
    entries_.push_back({.op = Op::kSection, .log = &log, .text = title});
}
void OutputCapture::Print(Logfile& log, std::string entry) {
    entries_.push_back({.op = Op::kPrint, .log = &log, .text = std::move(entry)});
}
void OutputCapture::Severe(Logfile& log, std::string entry) {
    entries_.push_back({.op = Op::kSevere, .log = &log, .text = std::move(entry)});
}
void OutputCapture::Skip(Logfile& log, int lines) {
    entries_.push_back({.op = Op::kSkip, .log = &log, .number = lines, .text = {}});
}
void OutputCapture::Write(Logfile& log, const char* text) {
    entries_.push_back({.op = Op::kWrite, .log = &log, .text = text});
}
void OutputCapture::Flush(Logfile& log) {
    entries_.push_back({.op = Op::kFlush, .log = &log, .text = {}});
}

// The list is left as it is, so a second Replay repeats it all unless Clear comes between. This
// capture must not be active on the calling thread: SysMgr::Warning would then append to entries_
// while the loop walks it.
void OutputCapture::Replay() const {
    for (const Entry& e : entries_) {
        const char* text = e.text.c_str();
        switch (e.op) {
            case Op::kShow:
                e.dsp->Show(e.number, text);
                break;
            case Op::kShowError:
                e.dsp->ShowError(text);
                break;
            case Op::kWarning:
                e.sys->Warning(text);
                break;
            case Op::kSection:
                e.log->section(text);
                break;
            // The recorded text goes in as an argument, not as the format, so a percent sign in it
            // is printed and not read as a conversion.
            case Op::kPrint:
                e.log->print("%s", text);
                break;
            case Op::kSevere:
                e.log->severe("%s", text);
                break;
            case Op::kSkip:
                e.log->skip(e.number);
                break;
            case Op::kWrite:
                e.log->write(text);
                break;
            case Op::kFlush:
                e.log->flush();
                break;
        }
    }
}
