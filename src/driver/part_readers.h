// The readers of the parts of a phone's frames that threads other than the
// phone's read (frame_visits.h): one per thread, made when the thread first
// reads such a part and kept until the thread ends, so that a thread that
// helps one phone after another makes it once. Each is a RotatedMgr sized as
// the phone's, a vector file of its own and a copy of the run's vector set
// to name members with; it reads through the run's kept vector files.
#pragma once

#include <cstdint>

#include "buffers/rotatedmgr.h"
#include "filesets/setmgr.h"
#include "system/fiomgr.h"

struct PhoneState;

struct PartReader {
    SetMgr vectors;
    FioMgr file;
    RotatedMgr rotated;
};

// This thread's reader, made ready for phone: sized as its RotatedMgr, with
// its second rotation and its vector set. Made and readied without a word:
// the traces of an object a run on one thread does not have are no output.
// Ends through SysMgr_Quit (code 1) when there is not the memory for it;
// the caller holds that quit.
PartReader& Thread_Part_Reader(const PhoneState& phone);
// Destroys this thread's reader: one that met a quit may be unfit to read
// again (a buffer left half made), and is made anew when next needed.
void Drop_Thread_Part_Reader();
