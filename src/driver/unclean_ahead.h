// The unclean frames of a phone read ahead, in the visits of its clean walk
// (frame_visits.h), for the read of the unclean frames in the iterations
// (Read_Unclean_Frames, iterations.h) to leave out. What is read ahead is
// read without a word: a fault or an output met on the way leaves that part
// to the read in its own place, which meets it there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PhoneState;

struct UncleanAhead {
    // The phone's unclean sentence and frame lists are in their buffers,
    // read without fault or output.
    bool lists = false;
    // By unclean visit (a run of entries of the unclean lists in one
    // sentence): 1 when the visit's rows are in place, each frame read and
    // checked as the visit of its own would have, without fault.
    std::vector<uint8_t> visits;

    bool read(int32_t visit) const {
        return visit >= 0 && static_cast<std::size_t>(visit) < visits.size() &&
               visits[static_cast<std::size_t>(visit)] != 0;
    }
};

// The phone's unclean frame and sentence lists, B records each, with the
// check of their lengths.
void Read_Unclean_Lists(PhoneState& phone);
// The same ahead of its place: faults and output held back and dropped, and
// phone.unclean_ahead.lists set when the lists were read without either.
void Read_Unclean_Lists_Ahead(PhoneState& phone);
