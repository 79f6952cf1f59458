// DspMgr: the console display. Prints one labelled line at a time on standard
// output and flushes after every line so that progress shows during a batch
// run; messages of the tree reader and the leaf deletion go to standard error
// through it. A thread with an active output capture records them instead.
#pragma once

class DspMgr {
  public:
    constexpr DspMgr() = default;
    // kind 0 Version, 1 Step, 2 Sequence, 3 Process, 4 Status, 5 plain line;
    // any other kind prints nothing.
    void Show(int kind, const char* text) const;
    // Writes text as it stands on the standard error stream.
    void ShowError(const char* text) const;
};

DspMgr& TheDspMgr();
void DspMgr_Show(int kind, const char* text);
void DspMgr_ShowError(const char* text);
