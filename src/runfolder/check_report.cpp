/*
 * Runs the check of a folder and renders its report, either as sectioned text or as one JSON
 * document. Both forms read the same finished report and change nothing in it, so their order of
 * output is free of side effects. The strict flag does not alter the findings, only the exit
 * status and the text's closing line. The text leaves out sections that have nothing to show,
 * while the JSON keeps its top-level keys, except for the adapter's.
 */
#include "runfolder/check_report.h"

#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "runfolder/advice.h"
#include "runfolder/dry_run.h"

namespace {

// The attribute stands on a declaration of its own because GCC does not accept it there on a
// definition. It has the compiler check the arguments against the format.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
    // A line is cut at 1023 characters, and the newline is added afterwards, so even a cut line
    // ends properly. The JSON form does not pass through here and keeps long messages whole.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string(text) + "\n";
}

std::string Outcome(const CheckReport& report, bool strict) {
    // A failure decides the outcome whatever the warnings are, and only the first one counts,
    // since the run would stop there.
    if (const Finding* f = report.first_failure()) {
        std::string text = "The run would end with return code " + std::to_string(f->code);
        if (!f->message.empty()) text += ": " + f->message;
        return text + "\n";
    }
    std::string text = "The run would meet none of the failures checked";
    if (report.warnings() > 0)
        text += strict ? " (warnings: exit status " + std::to_string(kWarningsStatus) + ")"
                       : "; see the warnings";
    return text + "\n";
}

void AppendFinding(std::string& out, const Finding& f) {
    // A phone of 0 or less means the finding belongs to no phone. Code 3 at phone 7 begins "
    // [code 3] phone 7:", and a warning there "  ! phone 7:". The temporary strings behind c_str()
    // last until Line has returned.
    if (f.kind == FindingKind::kFailure)
        out += Line("  [code %d]%s %s", f.code,
                    f.phone > 0 ? (" phone " + std::to_string(f.phone) + ":").c_str() : "",
                    f.message.empty() ? "(the run shows no error message)" : f.message.c_str());
    else
        out +=
            Line("  !%s %s", f.phone > 0 ? (" phone " + std::to_string(f.phone) + ":").c_str() : "",
                 f.message.c_str());
    if (!f.subject.empty()) out += Line("      about: %s", f.subject.c_str());
    if (!f.advice.empty()) out += Line("      do:    %s", f.advice.c_str());
}

const char* Kind(FindingKind kind) {
    return kind == FindingKind::kFailure ? "failure" : "warning";
}

}  // namespace

std::string FormatCheckText(const CheckReport& report, bool strict) {
    const RunFolder& r = report.folder;
    std::string out = Line("Run folder %s", r.dir.c_str());
    if (r.parsed) {
        out += "\nSettings:\n";
        // The first three characters of the help text are skipped, so it must have at least that
        // many. What remains is padded or cut to 40 columns, but a long value is printed whole and
        // pushes its origin to the right.
        for (const OptionSetting& s : r.options)
            out += Line("  %-2s %-40.40s %-24s %s", s.key.c_str(), s.help.c_str() + 3,
                        Shown(s.value).c_str(), Origin(s).c_str());
    }
    if (!report.phones.empty()) {
        int trained = 0;
        for (const PhoneCheck& p : report.phones) trained += p.trained ? 1 : 0;
        out += Line("\nPhones: %zu, %d trained, %zu skipped", report.phones.size(), trained,
                    report.phones.size() - static_cast<size_t>(trained));
        out += "  phone  name        clean  unclean  leaves\n";
        for (const PhoneCheck& p : report.phones) {
            // A negative leaf count means that the tree was not counted and prints as a dash,
            // whereas 0 is a real count.
            out += Line("  %5d  %-10s %6d  %7d  %6s%s", p.number, p.name.c_str(), p.clean_frames,
                        p.unclean_frames, p.leaves >= 0 ? std::to_string(p.leaves).c_str() : "-",
                        p.trained ? "" : ("  skipped: " + p.skipped_because).c_str());
        }
    }
    if (report.adapter) {
        const AdapterCheck& a = *report.adapter;
        out += Line("\nAdapter (-w): profile %s, program %s, %s",
                    a.profile.empty() ? "(not set)" : a.profile.c_str(),
                    a.program_file.empty() ? "(PMD not set)" : a.program_file.c_str(),
                    a.usable ? "used" : "not used: the run goes on on the main processor");
    }
    // Two passes over the findings put failures before warnings, and each pass keeps the order in
    // which they were stored. A kind without findings gets no heading.
    for (FindingKind kind : {FindingKind::kFailure, FindingKind::kWarning}) {
        const int count = kind == FindingKind::kFailure ? report.failures() : report.warnings();
        if (count == 0) continue;
        out += Line("\n%s (%d):",
                    kind == FindingKind::kFailure ? "Failures, in the order the run "
                                                    "meets them"
                                                  : "Warnings",
                    count);
        for (const Finding& f : report.findings)
            if (f.kind == kind) AppendFinding(out, f);
    }
    return out + "\n" + Outcome(report, strict);
}

std::string FormatCheckJson(const CheckReport& report, bool strict) {
    using nlohmann::json;
    const RunFolder& r = report.folder;
    json doc;
    doc["folder"] = r.dir;
    doc["parsed"] = r.parsed;
    json settings = json::array();
    for (const OptionSetting& s : r.options) {
        // The raw value is null when there is none, which keeps that case apart from an empty
        // string. The help text loses the same three characters as in the text form, and substr
        // throws if it is shorter.
        json o{{"key", s.key},
               {"help", s.help.substr(3)},
               {"stanza_key", s.label},
               {"value", s.value},
               {"raw", s.raw ? json(*s.raw) : json(nullptr)},
               {"source", SettingSourceName(s.source)}};
        // Line and stanza file appear only where they apply, so a reader of the JSON must test for
        // these keys.
        if (s.source == SettingSource::kTrainDat) o["line"] = s.line;
        if (!s.stanza_file.empty()) o["stanza_file"] = s.stanza_file;
        settings.push_back(o);
    }
    doc["settings"] = settings;
    json phones = json::array();
    for (const PhoneCheck& p : report.phones) {
        json o{{"phone", p.number},
               {"name", p.name},
               {"trained", p.trained},
               {"clean_frames", p.clean_frames},
               {"unclean_frames", p.unclean_frames},
               {"leaves", p.leaves >= 0 ? json(p.leaves) : json(nullptr)}};
        if (!p.trained) o["skipped_because"] = p.skipped_because;
        phones.push_back(o);
    }
    doc["phones"] = phones;
    json findings = json::array();
    for (const Finding& f : report.findings) {
        json o{{"kind", Kind(f.kind)},
               {"message", f.message},
               {"subject", f.subject},
               {"advice", f.advice}};
        // Warnings have no return code, so the key is absent for them instead of holding a 0.
        if (f.kind == FindingKind::kFailure) o["code"] = f.code;
        if (f.phone > 0) o["phone"] = f.phone;
        findings.push_back(o);
    }
    doc["findings"] = findings;
    // The key is missing when no adapter was checked, which differs from an adapter that was
    // checked and found unusable.
    if (report.adapter)
        doc["adapter"] = {{"profile", report.adapter->profile},
                          {"program_file", report.adapter->program_file},
                          {"used", report.adapter->usable}};
    const Finding* first = report.first_failure();
    // This key is always written, as null when nothing failed.
    doc["first_failure"] =
        first != nullptr ? json{{"code", first->code}, {"message", first->message}} : json(nullptr);
    doc["failures"] = report.failures();
    doc["warnings"] = report.warnings();
    doc["exit_status"] = report.ExitStatus(strict);
    // The library's default object type sorts its keys, so they come out alphabetically and not in
    // the order they were set above.
    return doc.dump(2) + "\n";
}

int RunCheck(const std::string& dir, bool json, bool strict, std::string& out) {
    // The text and the returned status come from this one report, so they cannot disagree.
    // Whatever out held before is replaced.
    const CheckReport report = CheckRunFolder(dir);
    out = json ? FormatCheckJson(report, strict) : FormatCheckText(report, strict);
    return report.ExitStatus(strict);
}
