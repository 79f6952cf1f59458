#include "system/dspmgr.h"

#include <cstdio>

void DspMgr::Show(int kind, const char* text) const {
    static constexpr const char* kFormats[] = {
        " Version: %s\n", "    Step: %s\n", "Sequence: %s\n",
        " Process: %s\n", "  Status: %s\n", "%s\n",
    };
    if (kind < 0 || kind > 5) return;
    std::printf(kFormats[kind], text);
    std::fflush(stdout);
}

void DspMgr_Show(int kind, const char* text) {
    TheDspMgr().Show(kind, text);
}
