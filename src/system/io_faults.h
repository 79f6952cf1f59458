// I/O fault injection, for tests only: lets the next `after` file operations
// succeed (FioMgr's opens, reads, writes, flushes to the device, closes and
// renames, its mappings of kept files and the reads from them, and the
// opens and reads of the FLP map, the priors and the
// forest), then makes the following `count` fail, each with the error that
// fits it: EACCES for an open, ENOSPC for a write or a rename, EIO for a
// read, a flush or a close, ENOMEM for a mapping (the reads then go through
// the descriptor).
#pragma once

#include <cstdint>

void FioMgr_FailOperations(int64_t after, int64_t count);
// Kills the process (SIGKILL) at the operation after the next `after`,
// before it runs: a kill at a moment of the run that a test chooses.
void FioMgr_KillAtOperation(int64_t after);
// While every is set, every mapping of a file fails (still counted as an
// operation): the reads fall back to the descriptor's.
void FioMgr_FailMappings(bool every);
// Clears any pending injected failures and kill, and stops counting.
void FioMgr_ClearOperationFaults();
// The injected failures not yet met.
int64_t FioMgr_PendingOperationFaults();
// The operations met since the last FioMgr_FailOperations (which with a
// count of 0 only counts them).
int64_t FioMgr_OperationsMet();
