/*
 * Formats the current local time into a buffer the caller supplies.
 */
#include "system/timetext.h"

#include <ctime>

namespace {
void FormatNow(char* out, unsigned size, const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A result that does not fit leaves the buffer's contents unspecified, so it becomes an empty
    // string.
    if (std::strftime(out, size, format, &local) == 0 && size > 0) out[0] = '\0';
}
}  // namespace

void AsctimeNow(char* out, unsigned size) {
    FormatNow(out, size, "%a %b %e %H:%M:%S %Y\n");
}

void SectionDateNow(char* out, unsigned size) {
    FormatNow(out, size, "%b %e %H:%M:%S %Y");
}
