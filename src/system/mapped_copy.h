// Copies out of a read-only file mapping that survive the file being
// shortened under it. A page the file no longer holds raises SIGBUS on
// access; inside a copy the handler jumps back out of it and the copy
// reports the failure, so that the caller can read the bytes instead (a read
// of a shortened file returns what is left, as it did before mappings). A
// SIGBUS anywhere else gets the action that was there before.
#pragma once

#include <cstddef>

// Installs the handler, once per process; true when it is in place. Call it
// before the first copy: a mapping is only worth making when it is.
bool MappedCopy_Prepare();
// Copies count bytes from the mapping at from into to; false, with to
// partly written, when a page of from is no longer backed by the file.
bool MappedCopy(void* to, const void* from, size_t count);
