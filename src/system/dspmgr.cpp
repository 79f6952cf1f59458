/*
 * Prints labelled lines on standard output and raw text on standard error, unless the thread has
 * an active capture, which then takes the call instead.
 */
#include "system/dspmgr.h"

#include <cstdio>

#include "system/output_capture.h"
#include "system/status_line.h"

void DspMgr::Show(int kind, const char* text) const {
    static constexpr const char* kFormats[] = {
        " Version: %s\n", "    Step: %s\n", "Sequence: %s\n",
        " Process: %s\n", "  Status: %s\n", "%s\n",
    };
    // Keeps the index inside the six entries of kFormats.
    if (kind < 0 || kind > 5) return;
    if (OutputCapture* capture = ActiveCapture()) {
        capture->Show(*this, kind, text);
        return;
    }
    StatusLineGap gap;
    std::printf(kFormats[kind], text);
    gap.Wrote(kFormats[kind]);
    std::fflush(stdout);
}

void DspMgr::ShowError(const char* text) const {
    if (OutputCapture* capture = ActiveCapture()) {
        capture->ShowError(*this, text);
        return;
    }
    StatusLineGap gap;
    // Written without a format, so percent signs are harmless and no newline is added.
    std::fputs(text, stderr);
    gap.Wrote(text);
}

void DspMgr_Show(int kind, const char* text) {
    TheDspMgr().Show(kind, text);
}

void DspMgr_ShowError(const char* text) {
    TheDspMgr().ShowError(text);
}
