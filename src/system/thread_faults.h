// Thread-start fault injection, for tests only: lets the next `after` starts
// of Start_Thread succeed, then makes the following `count` fail as a start
// the system refuses.
#pragma once

void FailThreadStarts(int after, int count);
// Clears any pending injected failures.
void ClearThreadStartFaults();
// The injected failures not yet met.
int PendingThreadStartFaults();
