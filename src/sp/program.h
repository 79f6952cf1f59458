// The emulated adapter program: what the software adapter runs when the host
// posts a command in data word 512 (layout.h). It knows 50 bands and at most
// 10 prototypes, the room its layout has.
//
// Command 2 clears the cache: every cached vector's label becomes 0 (none)
// and word 515 becomes 0. The vectors stay in MSPM.
//
// Command 3 labels the first (word 514) cached vectors, vector v at MSPM word
// v * 50, with the nearest of the first (word 516) prototypes, the way the
// labeler does on the main processor: the scan starts from the vector's own
// label, or the label just given to the vector before it (the last
// prototype for the first vector) when its own is none or out of range, and
// a prototype replaces the best only when it is strictly nearer. Distances:
//   word 518 = 0, Euclidean: the exact sum of squared differences;
//   word 518 = 1, diagonal Gaussian in fixed point:
//       constant(i) + (sum over bands of (weight(i, b) * difference)^2) >> 37,
//     formed exactly. The host scales weights by B and constants by A with
//     B^2 / A = 2^37, so the shifted sum and the constants share one unit.
// It writes the number of changed labels into word 515, each prototype's
// vector count into word 594 + i, twice each band sum into the 32-bit value
// at 1614 + 2 * (i * 50 + b) and, with word 517 = 1, each band's sum of
// squares into the 64-bit value at 2614 + 4 * (i * 50 + b).
//
// A command it cannot carry out (an unknown command, more than 10
// prototypes, more than 20000 vectors or more than the cache holds, a mode word other than 0 or
// 1) is not completed: the host's wait then times out.
#pragma once

#include <cstdint>
#include <vector>

namespace board {

struct AdapterMemory {
    std::vector<uint16_t> data;    // data memory words
    std::vector<uint16_t> mspm;    // vector memory (MSPM) words
    std::vector<uint16_t> labels;  // the program's label of each cached vector, 0 none
};

// Runs the command in word 512; false when it cannot be completed.
bool RunCommand(AdapterMemory& memory);

}  // namespace board
