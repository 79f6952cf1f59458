/*
 * Appends findings to a report's list and sums the list up as counts and an exit status. A finding
 * is a warning unless told otherwise, so only AddFailure sets the kind. Findings stay in the order
 * they were added, and that order decides which failure is the first.
 */
#include "runfolder/findings.h"

#include <algorithm>

#include "runfolder/advice.h"

void AddWarning(CheckReport& report, std::string subject, std::string message, std::string advice,
                int32_t phone) {
    Finding f;
    f.subject = std::move(subject);
    f.message = std::move(message);
    f.advice = std::move(advice);
    f.phone = phone;
    report.findings.push_back(std::move(f));
}

void AddFailure(CheckReport& report, int code, std::string message, int32_t phone) {
    Finding f;
    f.kind = FindingKind::kFailure;
    f.code = code;
    f.message = std::move(message);
    f.phone = phone;
    // The message must be set by now, since Advise takes the subject and advice from it.
    Advise(report.folder, f);
    report.findings.push_back(std::move(f));
}

const Finding* CheckReport::first_failure() const {
    for (const Finding& f : findings)
        if (f.kind == FindingKind::kFailure) return &f;
    return nullptr;
}

int CheckReport::failures() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
        return f.kind == FindingKind::kFailure;
    }));
}

int CheckReport::warnings() const {
    return static_cast<int>(findings.size()) - failures();
}

int CheckReport::ExitStatus(bool strict) const {
    if (const Finding* f = first_failure()) return f->code;
    // Two warnings and no failure give 0, or 20 with strict.
    return strict && warnings() > 0 ? kWarningsStatus : 0;
}
