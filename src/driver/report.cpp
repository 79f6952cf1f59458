/*
 * Formats fatal messages and sends report lines to the console and the training log, each by its
 * own trace level.
 */
#include "driver/report.h"

#include <cstdarg>
#include <cstdio>

#include "system/dspmgr.h"
#include "system/sysmgr.h"
#include "system/trace.h"

void QuitWith(int16_t code, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    // A longer message is cut to 511 characters.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    SysMgr_Quit(code, message);
}

void ReportLine(int level, const char* text) {
    if (PruneTrace.Display >= level) DspMgr_Show(5, text);
    if (PruneTrace.Log >= level) {
        Logfile& log = TrainingLogger();
        log.print("%s", text);
        log.flush();
    }
}
