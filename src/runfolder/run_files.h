// The file sets of a run folder as the run defines and measures them
// (DefineFiles, the program's own code), quietly: the phone count, every
// phone's clean and unclean frames, and the sizes the run would take from
// them, why a phone is skipped and the names of its output files; or the
// code and message the run would end with on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runfolder/run_folder.h"

struct PhoneLists {
    int32_t phone = 0;           // 1 to N
    int32_t clean_frames = 0;    // records of its "CleanSnts" member; 0 when absent
    int32_t unclean_frames = 0;  // records of its "UncleanSnts" member
    std::string name;            // from the phone stanza file
    // Which list is absent or empty when the run skips the phone; empty
    // when the phone has data.
    std::string skipped_because;
    // Its members of "Means" and "Covars", relative to the folder as named
    // in train.dat; empty when the name would be too long for the run.
    std::string means_file, covars_file;

    bool has_data() const { return skipped_because.empty(); }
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
