// Prune_Trees on several threads, with the console, the training log and the
// output files exactly as a run of one phone after another leaves them.
//
// Workers take the phones in ascending order, each on a buffer set of its
// own (the first worker on the program-wide set). While a phone runs, what
// it shows, logs and warns is captured and a quit is held. The forest file
// is read in phone order, one phone at a time, and every phone in flight has
// a leaf pointer table of its own: it starts as the program-wide table,
// which keeps the leaves of the trees read on the way for skipped phones.
//
// The calling thread commits the phones in phone order: it replays a phone's
// captured output, then writes (or deletes) its output files. A phone fills
// a set of prototypes and covariances of its own, from a pool of as many as
// phones may be in flight (twice the workers), which it keeps until its
// commit; every other buffer is the worker's, free for the next phone as soon
// as the phone is done. The first phone that quits is reported once every
// phone before it is committed, through SysMgr_Quit on the calling thread,
// after the workers have been stopped and joined; phones after it write
// nothing.
#pragma once

#include <cstdint>

struct PhoneBuffers;
struct RunContext;

// threads: 2 or more. buffers: the program-wide set, the first worker's.
// False, with no phone run and nothing reported, when there is not the memory
// for the threads' buffers or no thread can be started (the caller then runs
// the phones on one); a worker that cannot make its buffer set, or whose
// thread cannot be started, leaves the phones to the others.
bool Prune_Phones_In_Parallel(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                              int32_t threads);
