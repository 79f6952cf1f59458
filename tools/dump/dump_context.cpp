/*
 * Works out which run a file belongs to, what that run calls it and which sizes the run implies
 * for its contents. The lookup tries the file's own folder and then the one above, compares the
 * file with the path or member folder of each option in a table, and then reads counts from the
 * run's parameters and files. Paths are kept relative to a base folder, which has to be settled
 * before the comparisons and the counts, as both resolve names against it. Asking for a run folder
 * directly skips the matching and throws where the lookup would simply find no run.
 */
#include "dump_context.h"

#include <cstdio>
#include <filesystem>
#include <regex>

#include "program_read.h"
#include "stanza/phones.h"

namespace fs = std::filesystem;

namespace {

struct OptionKind {
    const char* key;
    DumpKind kind;
    bool file_set;  // names a folder of numbered members
};

// Options may share a kind, such as -p and -P; a file that both name still has one kind. A new
// option of the run must be added here before its file can be recognised.
constexpr OptionKind kOptionKinds[] = {
    {"-m", DumpKind::kFlpMap, false},         {"-f", DumpKind::kPhones, false},
    {"-t", DumpKind::kForest, false},         {"-i", DumpKind::kPriors, false},
    {"-r", DumpKind::kSecondRotation, false}, {"-e", DumpKind::kFirstRotation, false},
    {"-1", DumpKind::kStanza, false},         {"-2", DumpKind::kStanza, false},
    {"-v", DumpKind::kVectors, true},         {"-a", DumpKind::kAlignment, true},
    {"-p", DumpKind::kSentenceList, true},    {"-P", DumpKind::kSentenceList, true},
    {"-o", DumpKind::kFrameList, true},       {"-E", DumpKind::kFrameList, true},
    {"-k", DumpKind::kMeans, true},           {"-g", DumpKind::kCovariances, true},
};

// Resolves links and dots so that two spellings of one file compare equal. On a file system error
// it falls back to tidying the text of the path.
fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// The value of option key, or "" (absent options read "NA").
std::string Value(const RunFolder& folder, const char* key) {
    if (std::string(key) == "-1") return folder.speaker_file;
    if (std::string(key) == "-2") return folder.script_file;
    const OptionSetting* s = folder.option(key);
    return s != nullptr && s->raw ? s->value : "";
}

// The member number of name in a set of corpus ("synth.007" -> 7), or 0.
int32_t MemberNumber(const std::string& name, const std::string& corpus) {
    // Only the first eight characters of the corpus name count: "synthetic" gives the stem
    // "syntheti.".
    const std::string stem = corpus.substr(0, 8) + ".";
    if (name.rfind(stem, 0) != 0) return 0;
    const std::string digits = name.substr(stem.size());
    // Member numbers are padded to three digits, so "synth.7" is refused. The limit of six digits
    // keeps stoi within range, and "synth.000" gives 0, which callers read as no member.
    if (digits.size() < 3 || digits.size() > 6 || !std::regex_match(digits, std::regex("[0-9]+")))
        return 0;
    return std::stoi(digits);
}

// Reads what the run tells of its files into context.
void FillFromRun(DumpContext& c) {
    const RunFolder& folder = *c.folder;
    const RunParameters& p = folder.parameters;
    c.bands = p.bands;
    c.max_clusters = p.max_clusters;
    // A full row is the packed lower triangle of a 50 x 50 matrix, 50 * 51 / 2 = 1275 values. Both
    // -1 and 0 leave the row size open, since the covariance dump uses only a positive value.
    c.covariance_entries = p.output_metric == kFullGaussian       ? 1275
                           : p.output_metric == kDiagonalGaussian ? 50
                           : p.output_metric == kEuclidean        ? -1
                                                                  : 0;
    int first = 0;
    int last = 0;
    // The range includes both ends: "1 - 20" gives 20 sentences. A text that does not parse, or
    // runs backwards, leaves the count at 0, not known.
    if (std::sscanf(p.sentence_range.c_str(), "%d - %d", &first, &last) == 2 && last >= first)
        c.sentences = last - first + 1;
    // The phone file and the flp map may be named relative to the run folder, so both are looked
    // up from inside it.
    WorkingDirectory inside(c.base);
    {
        PhoneInventory phones;
        QuietRun quiet;
        const int n = phones.load(p.phone_file.c_str());
        if (n > 0) c.phones = n;
    }
    std::error_code ec;
    const auto size = fs::file_size(p.flp_map_file.c_str(), ec);
    // The map takes 6 bytes per distid, so 600 bytes give 100. A missing map leaves the count at
    // 0.
    if (!ec) c.distids = static_cast<int32_t>(size / 6);
}

std::optional<RunFolder> ResolvedFolder(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "train.dat", ec)) return std::nullopt;
    RunFolder folder = ReadRunFolder(dir.string());
    if (!folder.parsed) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<DumpKind> DumpContext::kind() const {
    if (named_as.empty()) return std::nullopt;
    // Repeated names are fine while they agree; two different kinds give none, and the caller must
    // then be told the kind.
    for (DumpKind k : named_as)
        if (k != named_as.front()) return std::nullopt;
    return named_as.front();
}

std::string MemberPath(const RunFolder& folder, const char* key, int32_t phone) {
    const OptionSetting* corpus = folder.option("-c");
    char number[16];
    // Pads to three digits like the names MemberNumber accepts: phone 7 of corpus "synth" gives
    // "synth.007" in the option's folder.
    std::snprintf(number, sizeof number, ".%03d", phone);
    return (fs::path(Value(folder, key)) /
            ((corpus != nullptr ? corpus->value.substr(0, 8) : std::string()) + number))
        .string();
}

DumpContext FindContext(const std::string& file) {
    DumpContext c;
    c.shown = file;
    const fs::path absolute = fs::absolute(file);
    const fs::path target = Canonical(absolute);
    c.base = absolute.parent_path().string();
    c.path = absolute.filename().string();
    // The nearest folder wins. For run/vec/synth.007 with train.dat in run, base becomes run and
    // path becomes vec/synth.007.
    for (const fs::path& dir : {absolute.parent_path(), absolute.parent_path().parent_path()}) {
        std::optional<RunFolder> folder = ResolvedFolder(dir);
        if (!folder) continue;
        c.folder = std::move(folder);
        c.base = dir.string();
        c.path = absolute.lexically_relative(dir).string();
        break;
    }
    if (!c.folder) return c;
    const fs::path dir = c.base;
    if (target == Canonical(dir / "train.dat")) c.named_as.push_back(DumpKind::kOptions);
    const OptionSetting* corpus = c.folder->option("-c");
    for (const OptionKind& o : kOptionKinds) {
        const std::string value = Value(*c.folder, o.key);
        if (value.empty()) continue;
        if (!o.file_set) {
            // An absolute option value replaces dir when joined, so both relative and absolute
            // values compare correctly.
            if (Canonical(dir / value) == target) c.named_as.push_back(o.kind);
            continue;
        }
        // For a file set the option names the folder, so the file's parent is compared and its
        // name must then carry a member number.
        if (Canonical(dir / value) != target.parent_path()) continue;
        const int32_t member =
            MemberNumber(target.filename().string(), corpus != nullptr ? corpus->value : "");
        if (member == 0) continue;
        c.named_as.push_back(o.kind);
        c.member = member;
    }
    FillFromRun(c);
    // Needs the member number found in the loop; a covariance member uses this path to learn its
    // prototype count.
    if (c.member > 0) c.means_path = MemberPath(*c.folder, "-k", c.member);
    return c;
}

DumpContext RunFolderContext(const std::string& dir) {
    DumpContext c;
    c.shown = dir;
    c.base = fs::absolute(dir).string();
    c.path = "train.dat";
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(c.base) / "train.dat", ec))
        throw DumpError(dir + ": no train.dat: not a run folder");
    RunFolder folder = ReadRunFolder(c.base);
    // Unlike FindContext, this gives the code and message with which the run stops, since here the
    // caller asked for the run itself.
    if (folder.quit)
        throw DumpError(dir + ": the run ends reading its options with code " +
                        std::to_string(folder.quit->code) +
                        (folder.quit->message.empty() ? "" : ": " + folder.quit->message));
    c.folder = std::move(folder);
    c.named_as.push_back(DumpKind::kOptions);
    FillFromRun(c);
    return c;
}
