// The program's entry: floating-point set-up, the argument file, and the run
// phases in their fixed order. Returns the process return code.
#pragma once

int RamulexMain();
