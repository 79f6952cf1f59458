/*
 * Turns the text of RAMULEX_THREADS into a thread count, or takes the core count, capped at
 * kMaxPhoneThreads, when there is no text.
 */
#include "driver/thread_count.h"

#include <cstdlib>
#include <thread>

#include "driver/report.h"

int32_t Phone_Threads(const char* value) {
    if (value == nullptr || value[0] == '\0') {
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores == 0) return 1;
        return cores < kMaxPhoneThreads ? static_cast<int32_t>(cores) : kMaxPhoneThreads;
    }
    int64_t n = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        // Stopping once n passes the limit keeps a long digit string from overflowing n. "12x"
        // resets n to 0, refused below like "0".
        if (*c < '0' || *c > '9' || n > kMaxPhoneThreads) {
            n = 0;
            break;
        }
        n = n * 10 + (*c - '0');
    }
    if (n < 1 || n > kMaxPhoneThreads)
        QuitWith(2, "ERROR: RAMULEX_THREADS must be a whole number from 1 to %d, not %s",
                 kMaxPhoneThreads, value);
    return static_cast<int32_t>(n);
}

int32_t Phone_Threads() {
    return Phone_Threads(std::getenv("RAMULEX_THREADS"));
}

void Check_Phone_Threads() {
    Phone_Threads();
}
