/*
 * Works out what became of each phone of a run by comparing its input lists, its logs and its
 * output files. ReportRun reads the folder, measures the lists, reads the logs and surveys the
 * outputs, in that order, and stops early with a quit when the folder or its lists cannot be used.
 * A first pass settles the phones whose files alone decide; those with data but with absent or
 * older files are collected and computed again in one go, and ApplyFate turns each outcome into a
 * status. The RunReport methods then derive counts and the exit status from the stored phones and
 * logs.
 */
#include "run_report.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "corpus.h"
#include "driver/run_inputs.h"
#include "runfolder/phone_fates.h"
#include "runfolder/quiet_run.h"
#include "runfolder/run_files.h"
#include "system/logfile.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kDiagonalEntries = kRotatedDimension;
// One triangle of a symmetric matrix with its diagonal: for a dimension of 50 this is 50 * 51 / 2
// = 1275.
constexpr int32_t kFullEntries = kRotatedDimension * (kRotatedDimension + 1) / 2;

// An absolute path is returned untouched. A relative one is joined to dir and tidied by its text
// alone, without looking at the disk: "run" and "./out/../means" give "run/means".
std::string InFolder(const std::string& dir, const std::string& path) {
    return fs::path(path).is_absolute() ? path : (fs::path(dir) / path).lexically_normal().string();
}

// An asctime text ("Mon Dec 21 19:20:57 2026", local time) in seconds.
std::optional<int64_t> LocalSeconds(const std::string& text) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%a %b %e %H:%M:%S %Y", &tm);
    if (end == nullptr) return std::nullopt;
    // Lets mktime find out whether daylight saving time applied at that date. A fixed 0 would put
    // summer times an hour off, and the comparison with file times with them.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t);
}

// The phones' priors as the run reads them, or none without a prior file or
// when the run cannot read it.
std::vector<float> Priors(const RunFolder& folder, int32_t phones) {
    std::vector<float> priors;
    const RunParameters& p = folder.parameters;
    if (p.prior_file.c_str()[0] == '\0' || phones <= 0) return priors;
    // The prior file's name is passed on as it is written in the parameters, so a relative name
    // has to be looked up from the run folder.
    WorkingDirectory inside(folder.dir);
    QuietRun quiet;
    RunInputs inputs;
    try {
        inputs.ReadPriors(p.prior_file.c_str(), phones);
        // RunInputs counts from 0, so phone 1 has its prior at index 0. If reading quits, the
        // vector stays as it is, and ReportRun checks its length before using it.
        for (int32_t k = 0; k < phones; ++k) priors.push_back(inputs.prior(k));
    } catch (const DeferredQuit&) {
    }
    inputs.Release(0);
    return priors;
}

SurveyTarget OutputTarget(const RunFolder& folder, int32_t phones) {
    const RunParameters& p = folder.parameters;
    SurveyTarget t;
    t.means_folder = InFolder(folder.dir, p.mean_path.c_str());
    t.covars_folder = InFolder(folder.dir, p.covar_path.c_str());
    t.corpus = p.corpus.c_str();
    t.phones = phones;
    // -1 tells the survey and the formatters that this metric has no covariance files; otherwise
    // the value is the row length to expect.
    t.entries = p.output_metric == kEuclidean      ? -1
                : p.output_metric == kFullGaussian ? kFullEntries
                                                   : kDiagonalEntries;
    // The path is set only when the file exists, so an empty planted doubles as the switch for the
    // planted column.
    const std::string planted = (fs::path(folder.dir) / corpus_paths::kPlanted).string();
    if (FileExists(planted)) t.planted = planted;
    return t;
}

// The log of phone among the parts: the first that names it, else the
// first that speaks for every phone.
int32_t LogOf(const std::vector<LogPart>& logs, int32_t phone) {
    // Two passes, so that a log naming the phone wins wherever it stands. With a general log at 0
    // and one for phone 3 at 1, phone 3 gets 1 and phone 4 gets 0.
    for (size_t i = 0; i < logs.size(); ++i)
        if (std::find(logs[i].phones.begin(), logs[i].phones.end(), phone) != logs[i].phones.end())
            return static_cast<int32_t>(i);
    for (size_t i = 0; i < logs.size(); ++i)
        if (logs[i].phones.empty()) return static_cast<int32_t>(i);
    return -1;
}

std::string QuitText(const RunQuit& quit) {
    return (quit.message.empty() ? std::string("it ends") : quit.message) + " (return code " +
           std::to_string(quit.code) + ")";
}

// The files of phone that this run did not write: older than its start.
std::string OlderFiles(const PhoneOutput& out, std::optional<int64_t> started) {
    // An unknown file time or start counts as not older. The test is strict: with a start at
    // second 100, a file of second 99 is older and one of second 100 is not.
    const auto older = [&](const std::optional<int64_t>& t) {
        return t && started && *t < *started;
    };
    const bool means = older(out.means_time);
    const bool covars = older(out.covars_time);
    if (means && covars) return "its means and covariance files";
    if (means) return "its means file";
    if (covars) return "its covariance file";
    return "";
}

// A phone with data whose files this run may not have written: what the
// run does with it decides.
void ApplyFate(PhoneReport& r, const PhoneOutcome* outcome, const std::optional<RunQuit>& quit,
               const std::string& older) {
    const bool kept = r.output.means_bytes || r.output.covars_bytes;
    const std::string earlier = kept ? "; it keeps the files of an earlier run" : "";
    // The recomputation gave no result for this phone, so its fate stays unknown and it is
    // reported as a problem, with the quit that stopped the work if there was one.
    if (outcome == nullptr) {
        r.status = PhoneStatus::kMissing;
        r.why = "no means file; the run cannot be worked out: " +
                (quit ? QuitText(*quit) : std::string("its preparation failed"));
        return;
    }
    // Four of the fates settle the phone by themselves and return. Only kTrained goes on below,
    // because there the run should have left files and their absence or age matters.
    switch (outcome->fate) {
        case PhoneFate::kSingular:
            r.status = PhoneStatus::kThrownAway;
            r.why = "singular: the pruning throws its distribution away" + earlier;
            return;
        case PhoneFate::kAllDropped:
            r.status = PhoneStatus::kThrownAway;
            r.why = "every prototype dropped by the re-estimation" + earlier;
            return;
        case PhoneFate::kSkipped:
            r.status = PhoneStatus::kSkipped;
            r.why = "the run passes it by";
            return;
        case PhoneFate::kQuits:
            r.status = PhoneStatus::kMissing;
            // A kQuits outcome must carry its quit, which is read here without a test.
            r.why = "the run ends at this phone: " + QuitText(*outcome->quit);
            return;
        case PhoneFate::kTrained:
            break;
    }
    const std::string made = "the run makes " + std::to_string(outcome->prototypes) +
                             (outcome->prototypes == 1 ? " prototype" : " prototypes") + " for it";
    if (!r.output.means_bytes) {
        r.status = PhoneStatus::kMissing;
        r.why = "no means file; " + made;
    } else {
        r.status = PhoneStatus::kOlder;
        // OlderFiles joins two kinds of file with " and ", which selects the plural verb. The text
        // is not empty here: ReportRun sends a phone that has a means file to this function only
        // when some file of it is older.
        r.why = older + (older.find(" and ") != std::string::npos ? " were" : " was") +
                " written before the run started; " + made;
    }
}

}  // namespace

// These names are shown in the table and also serve as JSON values and keys, so changing one
// changes what scripts read.
const char* PhoneStatusName(PhoneStatus status) {
    switch (status) {
        case PhoneStatus::kTrained:
            return "trained";
        case PhoneStatus::kSkipped:
            return "skipped";
        case PhoneStatus::kThrownAway:
            return "thrown away";
        case PhoneStatus::kMissing:
            return "missing";
        case PhoneStatus::kOlder:
            return "older than the run";
        case PhoneStatus::kDamaged:
            return "damaged";
    }
    return "";
}

// The tests go from no log, through a normal end and a reported error, to a log that simply stops;
// last_section is used only in that last case.
std::string LogPart::StatusLine() const {
    if (!status.found) return "no training log at " + path;
    if (status.normal())
        return "Normal Completion: started " + status.started + ", finished " + status.finished;
    if (status.quit) {
        std::string line = "Quitting - Error Detected: " + status.error;
        if (status.rc) line += " (return code " + std::to_string(*status.rc) + ")";
        return line;
    }
    return "no completion report: the log ends " +
           (status.last_section.empty() ? std::string("after the run's first line")
                                        : "in the section \"" + status.last_section + "\"") +
           " (the run was killed or is still running)";
}

int32_t RunReport::Count(PhoneStatus status) const {
    return static_cast<int32_t>(
        std::count_if(phones.begin(), phones.end(),
                      [status](const PhoneReport& p) { return p.status == status; }));
}

int32_t RunReport::Problems() const {
    return static_cast<int32_t>(std::count_if(phones.begin(), phones.end(),
                                              [](const PhoneReport& p) { return p.problem(); }));
}

bool RunReport::LogsNormal() const {
    // all_of is true for an empty list, so the first test is what keeps a report without logs from
    // passing as normal.
    return !logs.empty() && std::all_of(logs.begin(), logs.end(),
                                        [](const LogPart& l) { return l.status.normal(); });
}

int RunReport::ExitStatus() const {
    // This has to come first: a report that quit early has no logs, and would otherwise give 1
    // instead of 2.
    if (quit) return 2;
    return LogsNormal() && Problems() == 0 ? 0 : 1;
}

std::string RunLogPath(const RunFolder& folder) {
    return InFolder(folder.dir, TrainingLogPath(folder.parameters.version.c_str()));
}

RunReport ReportRun(const std::string& dir, std::vector<LogPart> logs) {
    RunReport report;
    report.folder = ReadRunFolder(dir);
    if (report.folder.quit) {
        report.quit = report.folder.quit;
        return report;
    }
    const RunFiles files = MeasureRunFiles(report.folder);
    if (files.quit) {
        report.quit = files.quit;
        return report;
    }
    if (logs.empty()) logs.push_back({"the run", RunLogPath(report.folder), {}, {}, {}});
    for (LogPart& log : logs) {
        log.status = ReadRunLog(log.path);
        log.started = LocalSeconds(log.status.started);
    }
    report.logs = std::move(logs);
    report.target = OutputTarget(report.folder, files.phones);
    const SurveyReport survey = SurveyOutputs(report.target);
    // The map points into survey.phones, so survey must stay alive and unchanged until the loop
    // below has copied the entries.
    std::map<int32_t, const PhoneOutput*> outputs;
    for (const PhoneOutput& out : survey.phones) outputs[out.phone] = &out;
    const std::vector<float> priors = Priors(report.folder, files.phones);

    // The start of the run that speaks for a phone, when its log tells it.
    const auto started = [&report](const PhoneReport& r) {
        // Uses r.log, so LogOf must have filled that in before this is called. A start that could
        // not be parsed gives no value, and then no file counts as older.
        return r.log < 0 ? std::nullopt : report.logs[static_cast<size_t>(r.log)].started;
    };
    std::vector<int32_t> unsure;  // phones with data whose files this run may not have written
    for (const PhoneLists& lists : files.lists) {
        PhoneReport r;
        r.phone = lists.phone;
        r.name = lists.name;
        r.clean_frames = lists.clean_frames;
        r.unclean_frames = lists.unclean_frames;
        // Phones count from 1 and the vector from 0. Without a readable prior file the vector is
        // empty, the test fails and the prior stays unset.
        if (static_cast<size_t>(lists.phone) <= priors.size())
            r.prior = priors[static_cast<size_t>(lists.phone - 1)];
        if (const auto it = outputs.find(lists.phone); it != outputs.end()) r.output = *it->second;
        r.output.phone = lists.phone;
        r.log = LogOf(report.logs, lists.phone);
        // The order of these branches matters. A phone without data is skipped even if files from
        // another run lie there, and age is tested before format, so a broken older file is not
        // called damaged.
        if (!lists.has_data()) {
            r.status = PhoneStatus::kSkipped;
            r.why = lists.skipped_because;
            if (r.output.means_bytes || r.output.covars_bytes)
                r.why += "; the files there are from another run";
        } else if (!r.output.means_bytes || !OlderFiles(r.output, started(r)).empty()) {
            // The status keeps its default, kMissing, until ApplyFate replaces it after the
            // recomputation.
            unsure.push_back(lists.phone);
        } else if (!r.output.problems.empty()) {
            r.status = PhoneStatus::kDamaged;
            r.why = r.output.problems.front();
        } else {
            r.status = PhoneStatus::kTrained;
        }
        report.phones.push_back(std::move(r));
    }
    // Recomputing runs the phones through training code again, so it is avoided when the files
    // have settled every phone.
    if (unsure.empty()) return report;

    const Recomputation again = RecomputePhones(report.folder, unsure);
    for (PhoneReport& r : report.phones) {
        if (std::find(unsure.begin(), unsure.end(), r.phone) == unsure.end()) continue;
        const PhoneOutcome* outcome = nullptr;
        for (const PhoneOutcome& o : again.phones)
            if (o.phone == r.phone) outcome = &o;
        ApplyFate(r, outcome, again.quit, OlderFiles(r.output, started(r)));
    }
    return report;
}
