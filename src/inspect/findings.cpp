/*
 * Reduces the findings to counts and one exit status: the earliest failure in the list gives the
 * code, and warnings matter only when strict is set.
 */
#include "inspect/findings.h"

#include <algorithm>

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

// Whatever is no failure counts as a warning.
int CheckReport::warnings() const {
    return static_cast<int>(findings.size()) - failures();
}

int CheckReport::ExitStatus(bool strict) const {
    if (const Finding* f = first_failure()) return f->code;
    return strict && warnings() > 0 ? kWarningsStatus : 0;
}
