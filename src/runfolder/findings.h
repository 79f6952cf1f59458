// What a check of a run folder finds: the run's own failures, in the order
// the run would meet them, and warnings about what the run accepts but is
// nearly always a mistake; and what it finds of every phone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runfolder/run_folder.h"

enum class FindingKind { kFailure, kWarning };

struct Finding {
    FindingKind kind = FindingKind::kWarning;
    int code = 0;         // the run's return code, for a failure
    std::string message;  // a failure: the run's own message; a warning: what was seen
    std::string subject;  // the option ("-o"), file or train.dat line it concerns
    std::string advice;   // what to do
    int32_t phone = 0;    // the phone it concerns; 0 for the whole run
};

struct PhoneCheck {
    int32_t number = 0;
    std::string name;  // from the phone stanza file
    bool trained = false;
    std::string skipped_because;  // for a skipped phone: which list is absent or empty
    int32_t clean_frames = 0;     // A: frames of its clean sentence list
    int32_t unclean_frames = 0;   // B: frames of its unclean sentence list
    int32_t leaves = -1;          // of its tree; -1 when it has none or it is not read
};

// With -w: the adapter's profile and program file.
struct AdapterCheck {
    std::string profile;       // the file RAMULEX_SP_PROFILE names; empty when unset
    std::string program_file;  // $PMD followed by tarvov.pmd; empty when PMD is unset
    bool usable = false;       // the run would use the adapter
};

struct CheckReport {
    RunFolder folder;
    std::vector<PhoneCheck> phones;
    std::vector<Finding> findings;
    std::optional<AdapterCheck> adapter;

    // The failure the run would meet first, or none.
    const Finding* first_failure() const;
    int failures() const;
    int warnings() const;
    // The return code of the first failure, 0 when there is none; with
    // strict, kWarningsStatus when there are warnings and no failure.
    int ExitStatus(bool strict) const;
};

inline constexpr int kWarningsStatus = 20;

void AddWarning(CheckReport& report, std::string subject, std::string message, std::string advice,
                int32_t phone = 0);
// A failure with the run's code and message, its subject and advice taken
// from the message (advice.h).
void AddFailure(CheckReport& report, int code, std::string message, int32_t phone = 0);
