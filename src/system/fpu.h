// Floating-point unit set-up of the run: extended precision (64-bit
// significand) for every x87 computation. Values that the run computes at
// extended precision are held in long double.
#pragma once

#include <limits>

// The run's extended-precision arithmetic is long double arithmetic: it
// must carry a 64-bit significand.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit significand (x87 extended precision)");

void SetExtendedPrecision();
// Misaligned accesses are handled by the hardware on this platform: nothing to set.
void SetAlignmentFaultMode();
