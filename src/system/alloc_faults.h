// Allocation fault injection, for tests only: lets the next `after`
// allocations of BitMgr succeed, then makes the following `count` fail.
#pragma once

void BitMgr_FailAllocations(int after, int count);
// Clears any pending injected failures.
void BitMgr_ClearAllocationFaults();
// The injected failures not yet met.
int BitMgr_PendingAllocationFaults();
