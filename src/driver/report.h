// The run driver's report lines and fatal messages with formatted texts.
#pragma once

#include <cstdint>

#include "system/logfile.h"

// Ends the run through SysMgr_Quit with the formatted message.
[[noreturn]] void QuitWith(int16_t code, const char* format, ...) RAMULEX_PRINTF(2, 3);

// A report line of the Prune routine: shown on the console when its Display
// level is at least level, written to the training log when its Log level is.
void ReportLine(int level, const char* text);
