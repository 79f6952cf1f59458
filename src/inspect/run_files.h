// The file sets of a run folder as the run defines and measures them
// (DefineFiles, the program's own code), quietly: the phone count, every
// phone's clean and unclean frames, and the sizes the run would take from
// them; or the code and message the run would end with on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "inspect/run_folder.h"

struct PhoneLists {
    int32_t phone = 0;           // 1 to N
    int32_t clean_frames = 0;    // records of its "CleanSnts" member; 0 when absent
    int32_t unclean_frames = 0;  // records of its "UncleanSnts" member
};

struct RunFiles {
    int32_t phones = 0;
    std::vector<PhoneLists> lists;  // by phone, 1 to N
    int32_t vector_files = 0;       // sentences of "Vectors" that hold frames
    std::optional<RunQuit> quit;    // where the run ends while it defines the files
};

// Defines and measures the file sets of a folder whose parameters were read
// without a quit; enters the folder while it reads (see WorkingDirectory).
RunFiles MeasureRunFiles(const RunFolder& folder);
