/*
 * Renders one finished RunReport in two forms, an aligned text table and an indented JSON
 * document, and reaches no verdict of its own: statuses, counts and the exit status come from the
 * report. RunReportTool is the path through it: it hands the folder to ReportRun, formats the
 * result one way and returns the report's status. Both formatters look at report.quit first, since
 * a report that ended early has no phones or logs to show. Small helpers turn absent values into
 * "-" or "?" for the table, where the JSON has null.
 */
#include "report_format.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

std::string Number(const char* format, double value) {
    // snprintf ends the text within the buffer, so a number longer than 63 characters is cut
    // rather than written past the end.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Count(int32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A negative count means that no count is known. The size of the means file then tells the two
// cases apart: "?" when there is a file, "-" when there is none.
std::string Prototypes(const PhoneOutput& out) {
    return out.prototypes >= 0 ? std::to_string(out.prototypes) : out.means_bytes ? "?" : "-";
}

// Either side may be absent on its own: a phone without output but with a prior of 0.03125 gives
// "-/0.0312" or "-/0.0313", as the C library rounds the tie.
std::string Priors(const PhoneReport& p) {
    const std::string sum = p.output.priors_sum ? Number("%.4f", *p.output.priors_sum) : "-";
    return sum + "/" + (p.prior ? Number("%.4f", *p.prior) : "-");
}

// Only the smallest variance is tested before both are read, so whoever fills a PhoneOutput must
// set the two together.
std::string Variances(const PhoneOutput& out) {
    if (!out.smallest_variance) return "-";
    return Number("%.6g", *out.smallest_variance) + ".." + Number("%.6g", *out.largest_variance);
}

// Call this only when report.quit holds a value; it is read without a test.
std::string Quit(const RunReport& report) {
    return "the run in " + report.folder.dir + " ends before its first phone: " +
           (report.quit->message.empty() ? std::string("(no message)") : report.quit->message) +
           " (return code " + std::to_string(report.quit->code) + ")";
}

}  // namespace

std::string FormatReportText(const RunReport& report) {
    if (report.quit) return Quit(report) + "\n";
    const SurveyTarget& t = report.target;
    std::string out = "Run folder:        " + report.folder.dir + "\n";
    out += "Means folder:      " + t.means_folder + "\n";
    // The -1, 50 and 1275 follow OutputTarget in run_report.cpp: no covariances, one value per
    // dimension, or a triangle of 50 * 51 / 2 = 1275 values. A change of dimension there has to be
    // carried over to these texts.
    if (t.entries == -1)
        out += "Covariance folder: none (Euclidean output)\n";
    else
        out += "Covariance folder: " + t.covars_folder +
               (t.entries == 50 ? " (diagonal, 50 values per row)\n"
                                : " (full, 1275 values per row)\n");
    const bool planted = !t.planted.empty();
    char line[512];
    // The widths here and in the row format below must stay equal, or the columns drift apart. The
    // planted heading is 9 characters wide, to match "%9.2f" and the 9-character dash that stands
    // for no distance.
    std::snprintf(line, sizeof line, "%5s %-8s %-18s %8s %6s %15s %19s%s\n", "phone", "name",
                  "status", "frames", "protos", "priors/prior", "variances",
                  planted ? "  planted" : "");
    out += line;
    for (const PhoneReport& p : report.phones) {
        const std::string distance = !planted ? ""
                                     : p.output.planted_distance
                                         ? Number("%9.2f", *p.output.planted_distance)
                                         : "        -";
        std::snprintf(line, sizeof line, "%5d %-8s %-18s %8d %6s %15s %19s%s\n", p.phone,
                      p.name.c_str(), PhoneStatusName(p.status), p.clean_frames + p.unclean_frames,
                      Prototypes(p.output).c_str(), Priors(p).c_str(), Variances(p.output).c_str(),
                      distance.c_str());
        out += line;
        // Both prefixes are 6 characters long, so the reasons line up and the "!" alone marks a
        // phone that counts as a problem.
        if (!p.why.empty()) out += std::string(p.problem() ? "    ! " : "      ") + p.why + "\n";
        // ReportRun has already put problems[0] into why, so the loop starts at 1 to avoid
        // printing it twice. A phone with three file problems gets one line from why and two from
        // here.
        if (p.status == PhoneStatus::kDamaged)
            for (size_t i = 1; i < p.output.problems.size(); ++i)
                out += "    ! " + p.output.problems[i] + "\n";
    }
    // The unqualified Count is the helper above that picks singular or plural; report.Count
    // tallies a status. Skipped and thrown-away phones appear in the line but are not among the
    // problems at its end.
    out += Count(static_cast<int32_t>(report.phones.size()), "phone", "phones") + ": " +
           std::to_string(report.Count(PhoneStatus::kTrained)) + " trained, " +
           std::to_string(report.Count(PhoneStatus::kSkipped)) + " skipped, " +
           std::to_string(report.Count(PhoneStatus::kThrownAway)) + " thrown away, " +
           std::to_string(report.Count(PhoneStatus::kMissing)) + " missing, " +
           std::to_string(report.Count(PhoneStatus::kOlder)) + " older than the run, " +
           std::to_string(report.Count(PhoneStatus::kDamaged)) + " damaged; " +
           Count(report.Problems(), "problem", "problems") + "\n";
    if (!report.phones.empty() && report.Count(PhoneStatus::kTrained) == 0)
        out += "No phone was trained.\n";
    if (planted)
        out +=
            "Planted: the largest distance from a planted cluster mean of the phone to its\n"
            "nearest prototype (rotated units).\n";
    for (const LogPart& log : report.logs)
        out += "Log of " + log.label + ": " + log.path + "\n  " + log.StatusLine() + "\n";
    return out;
}

std::string FormatReportJson(const RunReport& report) {
    using nlohmann::json;
    json doc;
    // The default nlohmann object keeps its keys sorted, so the order of these assignments does
    // not show in the output.
    doc["run"] = report.folder.dir;
    doc["status"] = report.ExitStatus();
    // A script has to expect this shorter document: after a quit there are no "phones", "logs" or
    // "counts" keys at all.
    if (report.quit) {
        doc["error"] = report.quit->message;
        doc["code"] = report.quit->code;
        doc["summary"] = Quit(report);
        return doc.dump(2) + "\n";
    }
    // Generic, so that one helper serves optionals of different value types; an empty one becomes
    // null and its key stays in the document.
    const auto optional = [](const auto& value) { return value ? json(*value) : json(nullptr); };
    doc["means_folder"] = report.target.means_folder;
    doc["covars_folder"] =
        report.target.entries == -1 ? json(nullptr) : json(report.target.covars_folder);
    json logs = json::array();
    for (const LogPart& log : report.logs) {
        const RunLogStatus& s = log.status;
        // Since each inner list is a pair that starts with a string, nlohmann builds an object
        // from them and not an array of arrays.
        logs.push_back({{"label", log.label},
                        {"path", log.path},
                        {"phones", log.phones},
                        {"found", s.found},
                        {"normal", s.normal()},
                        {"last_section", s.last_section},
                        {"started", s.started},
                        {"finished", s.finished},
                        {"error", s.error},
                        {"return_code", optional(s.rc)},
                        {"status_line", log.StatusLine()}});
    }
    doc["logs"] = logs;
    json phones = json::array();
    for (const PhoneReport& p : report.phones) {
        const PhoneOutput& o = p.output;
        phones.push_back({{"phone", p.phone},
                          {"name", p.name},
                          {"status", PhoneStatusName(p.status)},
                          {"problem", p.problem()},
                          {"reason", p.why},
                          {"clean_frames", p.clean_frames},
                          {"unclean_frames", p.unclean_frames},
                          {"prototypes", o.prototypes >= 0 ? json(o.prototypes) : json(nullptr)},
                          {"covariances", o.covariances >= 0 ? json(o.covariances) : json(nullptr)},
                          {"means_bytes", optional(o.means_bytes)},
                          {"covars_bytes", optional(o.covars_bytes)},
                          {"prior", optional(p.prior)},
                          {"priors_sum", optional(o.priors_sum)},
                          {"smallest_variance", optional(o.smallest_variance)},
                          {"largest_variance", optional(o.largest_variance)},
                          {"planted_distance", optional(o.planted_distance)},
                          {"file_problems", o.problems}});
    }
    doc["phones"] = phones;
    json counts;
    // Each status gets a key even at zero, so scripts can read them without testing. The keys are
    // the display names, spaces included, and a new PhoneStatus must be added to this list by
    // hand.
    for (PhoneStatus s : {PhoneStatus::kTrained, PhoneStatus::kSkipped, PhoneStatus::kThrownAway,
                          PhoneStatus::kMissing, PhoneStatus::kOlder, PhoneStatus::kDamaged})
        counts[PhoneStatusName(s)] = report.Count(s);
    doc["counts"] = counts;
    doc["problems"] = report.Problems();
    return doc.dump(2) + "\n";
}

int RunReportTool(const std::string& dir, const std::string& log, bool json, std::string& out) {
    std::vector<LogPart> logs;
    // The empty phone list makes this log speak for every phone. With no log given, logs stays
    // empty and ReportRun puts in the folder's own.
    if (!log.empty()) logs.push_back({"the run", log, {}, {}, {}});
    const RunReport report = ReportRun(dir, std::move(logs));
    out = json ? FormatReportJson(report) : FormatReportText(report);
    return report.ExitStatus();
}
