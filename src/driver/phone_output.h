// The output of one phone: its "Means" member written with the prototypes in
// use and, for a Gaussian output metric, its "Covars" member with theirs;
// both deleted instead when no prototype is in use. It goes in two steps, so
// that a run on several threads can write a phone's files on the phone's
// thread and put them in place in phone order on another: the new versions
// are written and flushed under their temporary names, then put in place,
// the covariance file first and the means file last, so that a new means
// file always has its new covariance file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/output_replacement.h"

class CovMgr;
class ProMgr;
struct FileSets;

// A phone's output between the two steps.
struct PhoneOutput {
    std::string means;
    std::string covars;                   // empty without covariances
    std::vector<FinishedOutput> written;  // none: the outputs are deleted
};

// Writes the new versions of phone index's output (none when no prototype
// is in use) and leaves them under their temporary names; when the run
// quits before they are put in place, they are removed.
PhoneOutput Write_Phone_Files(FileSets& sets, int32_t index, ProMgr& prototypes, CovMgr* covars);
// Puts the new versions in place, or deletes the old outputs (and any
// temporary a killed run left) when there are none.
void Put_Phone_Output(PhoneOutput& output);
// Both steps.
void Write_Phone_Output(FileSets& sets, int32_t index, ProMgr& prototypes, CovMgr* covars);
