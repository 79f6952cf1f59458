// The run report: what a run did with every phone, from the run folder's
// train.dat (through the program's own option code), the lists the run
// measures, the training log and the output files.
//
// Each phone is trained (its files are there, fit their formats and were
// written by this run), skipped (a list it needs is absent or empty),
// thrown away (singular, or every prototype dropped: the log at the
// default levels never says so, so such a phone is worked out again through
// the program's own code, quietly, whenever its files are absent or older
// than the run), expected but missing, older than the run, or damaged (a
// file that does not fit its format). The run is sound when every log that
// speaks for its phones ends in normal completion and no phone is missing,
// older than the run or damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output_survey.h"
#include "runfolder/run_folder.h"
#include "runfolder/run_log.h"

// A training log and the phones it speaks for.
struct LogPart {
    std::string label;            // "the run", or "shard 002"
    std::string path;             // the log file
    std::vector<int32_t> phones;  // empty: every phone
    RunLogStatus status;
    std::optional<int64_t> started;  // the "Started" entry, in seconds since the epoch

    // One line: how the log ends.
    std::string StatusLine() const;
};

enum class PhoneStatus { kTrained, kSkipped, kThrownAway, kMissing, kOlder, kDamaged };
// "trained", "skipped", "thrown away", "missing", "older than the run", "damaged".
const char* PhoneStatusName(PhoneStatus status);

struct PhoneReport {
    int32_t phone = 0;
    std::string name;  // from the phone stanza file
    PhoneStatus status = PhoneStatus::kMissing;
    std::string why;  // the reason, for every status but kTrained
    int32_t clean_frames = 0, unclean_frames = 0;
    std::optional<float> prior;  // the phone's prior from the prior file
    PhoneOutput output;          // its files
    int32_t log = -1;            // the log that speaks for it, in RunReport::logs; -1 none

    bool problem() const {
        return status == PhoneStatus::kMissing || status == PhoneStatus::kOlder ||
               status == PhoneStatus::kDamaged;
    }
};

struct RunReport {
    RunFolder folder;
    SurveyTarget target;
    std::vector<LogPart> logs;
    std::vector<PhoneReport> phones;  // ascending
    // Where the run folder cannot be read: its train.dat or its file sets
    // make the run quit before any phone.
    std::optional<RunQuit> quit;

    int32_t Count(PhoneStatus status) const;
    int32_t Problems() const;
    bool LogsNormal() const;
    // 0 a sound run; 1 a log that does not end in normal completion or a
    // phone with a problem; 2 a run folder that cannot be read.
    int ExitStatus() const;
};

// The training log of a folder's run: $SPCH_RUN/logfiles/<-n>.log, with a
// relative SPCH_RUN taken from the folder, or the folder's logfiles/.
std::string RunLogPath(const RunFolder& folder);

// Reports on the run in dir. logs: the logs that speak for its phones;
// none gives the folder's own log for every phone.
RunReport ReportRun(const std::string& dir, std::vector<LogPart> logs = {});
