// The system calls under FioMgr, and the host streams of the inputs that
// are read without it (FLP map, priors, forest), each a file operation that
// the test-only fault injection (io_faults.h) can make fail. Each returns
// what the call under it returns and sets errno as it does.
#pragma once

#include <sys/types.h>

#include <cstdio>

namespace io {

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t Read(int descriptor, void* buffer, size_t count);
ssize_t ReadAt(int descriptor, void* buffer, size_t count, off_t offset);
ssize_t Write(int descriptor, const void* data, size_t count);
// Flushes the file's data to the device.
int Flush(int descriptor);
int Close(int descriptor);
int Rename(const char* from, const char* to);
// Maps the first size bytes of descriptor read-only, shared by every thread;
// nullptr when there is no mapping (errno set). Fails as an operation with
// ENOMEM, and always while FioMgr_FailMappings is set.
const char* Map(int descriptor, size_t size);
void Unmap(const char* mapping, size_t size);
// As ReadAt, one operation, for a descriptor whose first size bytes are
// mapped at mapping: a copy from the mapping where it holds the bytes, else
// (a span past it, or a page the file no longer holds) the read itself.
ssize_t ReadMapped(int descriptor, const char* mapping, size_t size, void* buffer, size_t count,
                   off_t offset);

std::FILE* OpenStream(const char* path, const char* mode);
// As fread; failed is set when the stream fails, not when it ends.
size_t ReadStream(void* buffer, size_t size, size_t count, std::FILE* stream, bool& failed);

}  // namespace io
