// The start of the program's own threads. A thread that the system cannot
// start (no memory for its stack, too many threads) is no failure of the run:
// the caller goes on with the threads it has.
#pragma once

#include <functional>
#include <thread>

// Starts body on thread; false, with thread left empty, when it cannot be started.
bool Start_Thread(std::thread& thread, std::function<void()> body);
