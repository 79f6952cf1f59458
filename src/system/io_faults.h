// I/O fault injection, for tests only: lets the next `after` file operations
// succeed (FioMgr's opens, reads, writes, flushes to the device, closes and
// renames, and the opens and reads of the FLP map, the priors and the
// forest), then makes the following `count` fail, each with the error that
// fits it: EACCES for an open, ENOSPC for a write or a rename, EIO for a
// read, a flush or a close.
#pragma once

#include <cstdint>

void FioMgr_FailOperations(int64_t after, int64_t count);
// Kills the process (SIGKILL) at the operation after the next `after`,
// before it runs: a kill at a moment of the run that a test chooses.
void FioMgr_KillAtOperation(int64_t after);
// Clears any pending injected failures and kill, and stops counting.
void FioMgr_ClearOperationFaults();
// The injected failures not yet met.
int64_t FioMgr_PendingOperationFaults();
// The operations met since the last FioMgr_FailOperations (which with a
// count of 0 only counts them).
int64_t FioMgr_OperationsMet();
