/*
 * Ties each kind to the name that --kind takes through one table, which lookups in both directions
 * and the usage list share, so the three cannot disagree. A new kind needs a row here.
 */
#include "dump_kind.h"

#include <iterator>

namespace {

struct KindEntry {
    DumpKind kind;
    const char* name;
};

constexpr KindEntry kKinds[] = {
    {DumpKind::kMeans, "means"},
    {DumpKind::kCovariances, "covars"},
    {DumpKind::kFlpMap, "flpmap"},
    {DumpKind::kPriors, "priors"},
    {DumpKind::kForest, "forest"},
    {DumpKind::kVectors, "vectors"},
    {DumpKind::kAlignment, "alignment"},
    {DumpKind::kSentenceList, "sentences"},
    {DumpKind::kFrameList, "frames"},
    {DumpKind::kSecondRotation, "rotation2"},
    {DumpKind::kFirstRotation, "rotation1"},
    {DumpKind::kStanza, "stanza"},
    {DumpKind::kPhones, "phones"},
    {DumpKind::kOptions, "options"},
};

}  // namespace

const char* KindName(DumpKind kind) {
    for (const KindEntry& e : kKinds)
        if (e.kind == kind) return e.name;
    // An empty name means the kind has no row in the table.
    return "";
}

std::optional<DumpKind> KindNamed(const std::string& name) {
    // The match is exact, including case; an unknown name gives none and leaves the error to the
    // caller.
    for (const KindEntry& e : kKinds)
        if (name == e.name) return e.kind;
    return std::nullopt;
}

std::string KindNames() {
    std::string names;
    for (const KindEntry& e : kKinds) {
        if (!names.empty()) names += ", ";
        names += e.name;
    }
    return names;
}
