// A stretch of the program's own code run without a trace: while a QuietRun
// lives on a thread, what that thread would show on the console, write into
// a log or into "error.log", or warn, is recorded and dropped, and a
// SysMgr_Quit throws its DeferredQuit (quit_interception.h) instead of
// ending the process.
#pragma once

#include "system/output_capture.h"
#include "system/quit_interception.h"

class QuietRun {
  public:
    QuietRun() = default;
    QuietRun(const QuietRun&) = delete;
    QuietRun& operator=(const QuietRun&) = delete;

  private:
    OutputCapture dropped_;
    CaptureScope capture_{dropped_};
    DeferQuits defer_;
    QuitInterceptionScope interception_{defer_};
};
