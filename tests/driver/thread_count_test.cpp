// RAMULEX_THREADS: a whole number from 1 to 1024, every core when unset or
// empty; anything else ends the run with code 2.
#include "driver/thread_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "expect_quit.h"

namespace {

TEST(PhoneThreads, ValuesOfTheVariable) {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
    // expected value a valid thread count.
    const auto cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(Phone_Threads(nullptr), std::min(cores, kMaxPhoneThreads));
    EXPECT_EQ(Phone_Threads(""), std::min(cores, kMaxPhoneThreads));
    const struct {
        const char* value;
        int32_t threads;
    } accepted[] = {{"1", 1}, {"7", 7}, {"007", 7}, {"1024", 1024}};
    for (const auto& c : accepted) EXPECT_EQ(Phone_Threads(c.value), c.threads) << c.value;

    // 1025 is one past the upper bound. 4294967297 is 2^32 + 1, which would pass as 1 if cut to 32
    // bits before the range check, and the last value overflows even 64 bits.
    for (const char* value : {"0", "-1", "+2", " 2", "2 ", "2x", "abc", "1025", "4294967297",
                              "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        const QuitCalled quit = ExpectQuit([value] { Phone_Threads(value); });
        EXPECT_EQ(quit.code, 2);
        // The message repeats the value unchanged, so the spaces in " 2" and "2 " must survive.
        EXPECT_EQ(
            quit.message,
            std::string("ERROR: RAMULEX_THREADS must be a whole number from 1 to 1024, not ") +
                value);
    }
}

}  // namespace
