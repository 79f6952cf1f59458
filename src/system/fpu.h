// Floating-point unit set-up of the run: extended precision (64-bit
// significand) for every x87 computation. Values that the run computes at
// extended precision are held in long double.
#pragma once

void SetExtendedPrecision();
// Misaligned accesses are handled by the hardware on this platform: nothing to set.
void SetAlignmentFaultMode();
