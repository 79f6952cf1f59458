// DspMgr: the console display. Prints one labelled line at a time on standard
// output and flushes after every line so that progress shows during a batch run.
#pragma once

class DspMgr {
  public:
    constexpr DspMgr() = default;
    // kind 0 Version, 1 Step, 2 Sequence, 3 Process, 4 Status, 5 plain line;
    // any other kind prints nothing.
    void Show(int kind, const char* text) const;
};

DspMgr& TheDspMgr();
void DspMgr_Show(int kind, const char* text);
