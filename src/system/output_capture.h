// Held output of work that runs away from the thread that reports it. While
// an OutputCapture is active on a thread, what that thread would show on the
// console (DspMgr), write into a log (Logfile) or warn (SysMgr_Warning) is
// recorded in order instead of done; Replay later does it all, in the same
// order, on the thread that calls it. Work spread over several threads then
// reports exactly as if its pieces had run one after another.
//
// A capture records texts as they were formatted; the dates of log section
// headers are taken when they are replayed.
#pragma once

#include <string>
#include <vector>

class DspMgr;
class Logfile;
class SysMgr;

class OutputCapture {
  public:
    OutputCapture() = default;
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    void Show(const DspMgr& dsp, int kind, const char* text);
    void ShowError(const DspMgr& dsp, const char* text);
    void Warning(SysMgr& sys, const char* message);
    void Section(Logfile& log, const char* title);
    // entry: the formatted text of Logfile::print or Logfile::severe.
    void Print(Logfile& log, std::string entry);
    void Severe(Logfile& log, std::string entry);
    void Skip(Logfile& log, int lines);
    void Write(Logfile& log, const char* text);
    void Flush(Logfile& log);

    // Does what was recorded, in order.
    void Replay() const;
    void Clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }

  private:
    enum class Op { kShow, kShowError, kWarning, kSection, kPrint, kSevere, kSkip, kWrite, kFlush };
    // One recorded call, with the object it was meant for.
    struct Entry {
        Op op;
        const DspMgr* dsp = nullptr;
        SysMgr* sys = nullptr;
        Logfile* log = nullptr;
        int number = 0;  // the kind of a console line, the lines of a skip
        std::string text;
    };

    std::vector<Entry> entries_;
};

// The capture active on this thread, or none.
OutputCapture* ActiveCapture();

// Makes capture the active one of this thread while it lives; none lets the
// thread's output through.
class CaptureScope {
  public:
    explicit CaptureScope(OutputCapture& capture) : CaptureScope(&capture) {}
    explicit CaptureScope(OutputCapture* capture);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

  private:
    OutputCapture* previous_;
};
