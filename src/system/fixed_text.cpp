/*
 * Ends the run over an oversized value, quoting capacity - 1 because one byte of the field holds
 * the terminator.
 */
#include "system/fixed_text.h"

#include <cstdio>

#include "system/sysmgr.h"

void FixedTextBase::RefuseTooLong(const char* name, size_t length, size_t capacity) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "ERROR: Value of %s is %zu characters long, at most %zu are allowed", name,
                  length, capacity - 1);
    SysMgr_Quit(2, message);
}
