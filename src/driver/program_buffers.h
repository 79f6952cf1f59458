// The program-wide managers as the first file sets and buffer set.
#pragma once

#include "driver/phone_state.h"

FileSets ProgramFileSets();
PhoneBuffers ProgramBuffers();
