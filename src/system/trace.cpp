/*
 * Defines the trace records with their starting levels. Because of constinit they hold these
 * levels before any static constructor runs, so code that early can already read them. A level of
 * 1 lets reports at threshold 0 through; a level of 0 does not.
 */
#include "system/trace.h"

constinit TraceRecord PruneTrace{"Prune", 1, 1, 0};
constinit TraceRecord SysMgrTrace{"SysMgr", 1, 1, 0};
constinit TraceRecord DspMgrTrace{"DspMgr", 0, 0, 0};
constinit TraceRecord LogMgrTrace{"LogMgr", 0, 0, 0};
constinit TraceRecord FioMgrTrace{"FioMgr", 0, 0, 0};
constinit TraceRecord BitMgrTrace{"BitMgr", 0, 0, 0};
constinit TraceRecord ArgMgrTrace{"ArgMgr", 0, 0, 0};
constinit TraceRecord LblMgrTrace{"LblMgr", 0, 0, 0};
constinit TraceRecord VecMgrTrace{"VecMgr", 0, 0, 0};
constinit TraceRecord RotatedMgrTrace{"RotatedMgr", 0, 0, 0};
constinit TraceRecord IndexEigMgrTrace{"IndexEigMgr", 0, 0, 0};
constinit TraceRecord EigenMgrTrace{"EigenMgr", 0, 0, 0};
constinit TraceRecord CovMgrTrace{"CovMgr", 0, 0, 0};
constinit TraceRecord ProMgrTrace{"ProMgr", 0, 0, 0};
constinit TraceRecord SeqMgrTrace{"SeqMgr", 0, 0, 0};
// The one record here whose Debug level starts above 0.
constinit TraceRecord SetMgrTrace{"SetMgr", 1, 0, 1};
constinit TraceRecord DstMgrGTrace{"DstMgrG", 0, 0, 0};
