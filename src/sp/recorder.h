// A recording of the board library calls: while it runs, every call is kept
// as one line with its SP number, word address, values and result, in call
// order, so that a test can compare the host's protocol with a fixture.
//
//   sp_wdata(1, 517, 1) = 0              call(arguments) = result
//   sp_rdata(1, 515) = 0, read 3         values read follow the result
//   sp_wdatab(1, 604, 50: 90*50) = 0     blocks: count, then the values, a run of
//                                        n equal values v written as v*n
#pragma once

#include <cstdint>
#include <string>

#include "system/logfile.h"  // RAMULEX_PRINTF

class CallRecorder {
  public:
    void Start();
    // The lines recorded since Start, each ending in a newline; stops.
    std::string Stop();
    bool active() const { return active_; }
    void Add(const char* format, ...) RAMULEX_PRINTF(2, 3);

  private:
    bool active_ = false;
    std::string lines_;
};

CallRecorder& TheRecorder();

// The values, blank-separated, with a run of n equal values v written as v*n.
std::string BlockText(const int16_t* words, int32_t count);
std::string BlockText(const int32_t* values, int32_t count);
