// What a run does with phones that have data, worked out again through the
// program's own statistics pass, pruning and iterations on objects of its
// own, quietly and without writing an output file: a phone thrown away as
// singular, one whose prototypes were all dropped, the prototypes one ends
// with, or the quit the run meets at it. At the default trace levels the
// training log says none of this, so a phone without an output file can
// only be told apart from one the run never reached this way.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runfolder/run_folder.h"

enum class PhoneFate {
    kTrained,     // prototypes left to write
    kSingular,    // thrown away by the pruning: singular statistics
    kAllDropped,  // every prototype dropped by the re-estimation: its files are deleted
    kSkipped,     // no data: the run passes it by
    kQuits,       // the run ends at this phone
};

struct PhoneOutcome {
    int32_t phone = 0;
    PhoneFate fate = PhoneFate::kTrained;
    int32_t prototypes = 0;       // written, for kTrained
    std::optional<RunQuit> quit;  // for kQuits
};

struct Recomputation {
    std::vector<PhoneOutcome> phones;  // ascending
    std::optional<RunQuit> quit;       // the run's preparation quits: no phone was worked out
};

// Works out the phones (numbers from 1) of a folder whose parameters were
// read without a quit, in ascending order, after the run's own preparation;
// enters the folder while it works (see WorkingDirectory).
Recomputation RecomputePhones(const RunFolder& folder, std::vector<int32_t> phones);
