// The address-space budget of a run's phone pass. Under a limit on address
// space (ulimit -v) a run on several threads must not fail where a run on
// one succeeds. Every phone worker maps a stack, may map a malloc arena of
// its own, and fills a buffer set and the per-phone work arrays that the
// one thread would fill once; so the phones run on several threads only
// while the limit leaves room for all of that beside what the process maps
// now and as much again for the calling thread, down to one thread. Without
// a limit the budget asks for nothing.
#pragma once

#include <cstdint>

// A malloc arena of a further thread, at its largest.
inline constexpr int64_t kThreadArenaBytes = int64_t{64} << 20;

// threads: what the other budgets leave; limit: the limit on address space
// in bytes, or a negative number for none; mapped: the address space mapped
// now; stack: a thread's stack; accounted: the bytes the run's buffers hold
// now (BitMgr's current count).
int32_t Budget_Address_Space(int32_t threads, int64_t limit, int64_t mapped, int64_t stack,
                             int64_t accounted);
// The same for this process, now.
int32_t Budget_Address_Space(int32_t threads);
