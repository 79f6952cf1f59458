// Trace records: one per routine of the program, holding the levels that gate
// its console lines (Display), log sections (Log) and detail (Debug).
// A gated report appears only when the level is strictly greater than the
// threshold the report names.
#pragma once

#include <cstdint>

struct TraceRecord {
    char name[64];
    int16_t Display;
    int16_t Log;
    int16_t Debug;
};

// Program-wide records with their built-in levels (Display, Log, Debug).
extern TraceRecord PruneTrace;   // 1, 1, 0
extern TraceRecord SysMgrTrace;  // 1, 1, 0
extern TraceRecord DspMgrTrace;  // all others 0, 0, 0
extern TraceRecord LogMgrTrace;
extern TraceRecord FioMgrTrace;
extern TraceRecord BitMgrTrace;
extern TraceRecord ArgMgrTrace;
extern TraceRecord LblMgrTrace;
extern TraceRecord VecMgrTrace;
extern TraceRecord RotatedMgrTrace;
extern TraceRecord IndexEigMgrTrace;
extern TraceRecord EigenMgrTrace;
extern TraceRecord CovMgrTrace;
extern TraceRecord ProMgrTrace;
extern TraceRecord SeqMgrTrace;
extern TraceRecord SetMgrTrace;  // 1, 0, 1
extern TraceRecord DstMgrGTrace;
