// The system calls under FioMgr, each a file operation that the test-only
// fault injection (io_faults.h) can make fail. Each returns what the system
// call returns and sets errno as it does.
#pragma once

#include <sys/types.h>

namespace io {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int descriptor, void* buffer, size_t count);
ssize_t ReadAt(int descriptor, void* buffer, size_t count, off_t offset);
ssize_t Write(int descriptor, const void* data, size_t count);
// Flushes the file's data to the device.
int Flush(int descriptor);
int Close(int descriptor);
int Rename(const char* from, const char* to);

}  // namespace io
