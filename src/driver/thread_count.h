// The number of threads a run processes its phones on: the environment
// variable RAMULEX_THREADS, a whole number from 1 to kMaxPhoneThreads, or
// every core of the machine when it is unset or empty. 1 runs the phones one
// after another on the main thread.
#pragma once

#include <cstdint>

inline constexpr int32_t kMaxPhoneThreads = 1024;

// Any other value of RAMULEX_THREADS ends the run with code 2.
int32_t Phone_Threads();
// Ends the run as Phone_Threads does when RAMULEX_THREADS holds no valid
// count: a check of the run parameters, made before the log opens.
void Check_Phone_Threads();
// The same for a given value of the variable (none when it is unset).
int32_t Phone_Threads(const char* value);
