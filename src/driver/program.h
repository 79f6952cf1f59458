// The run driver's program-wide objects. They are constructed, in the order
// of their definitions in program.cpp, before the entry runs; the system
// services start after them, so that the completion report at exit is
// written before they are destroyed in reverse order.
#pragma once

#include "driver/parameters.h"

// The argument list read from "train.dat"; element 0 is "train.exe".
struct ArgumentList {
    int count = 0;
    char** texts = nullptr;
};
extern ArgumentList Arguments;

// The run parameters, filled by Get_Parameters.
extern RunParameters Parameters;
