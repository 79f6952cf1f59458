// Close-failure injection, for tests only: every close of a file opened
// through a descriptor whose path ends in path_end fails, as a device error
// (EIO) would, until the faults are cleared.
#pragma once

#include <string>

void FioMgr_FailClosesOf(const char* path_end);
void FioMgr_ClearCloseFaults();

// For FioMgr: true when the close of path is to fail.
bool FioMgr_CloseFails(const std::string& path);
