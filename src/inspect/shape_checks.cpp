/*
 * Looks for inputs that point to a mistake in the settings, such as swapped stanza files, mistyped
 * options, wrong folders or a file of the wrong kind, and adds a warning with advice for each.
 * CheckSettings works on the option texts and stanza files alone and can run before anything is
 * measured. The checks of folders, maps, priors and phones need the sets and inputs that the
 * preparation filled. Nothing here adds a failure; SkipReason only returns text for its caller.
 * Relative paths are opened as given, so the run folder must be the working directory.
 */
#include "inspect/shape_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "filesets/setmgr.h"
#include "inspect/advice.h"
#include "stanza/stanza.h"

namespace fs = std::filesystem;

namespace {

// The UTF-8 form of U+FEFF, three bytes long; CheckArguments relies on that length when it cuts
// the mark off.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Sets no code, because the exit status takes a code only from a failure. Phone 0 means that the
// warning concerns no single phone.
void Warn(CheckReport& report, std::string subject, std::string message, std::string advice,
          int32_t phone = 0) {
    Finding f;
    f.kind = FindingKind::kWarning;
    f.subject = std::move(subject);
    f.message = std::move(message);
    f.advice = std::move(advice);
    f.phone = phone;
    report.findings.push_back(std::move(f));
}

// Shows at most ten numbers to keep a message short: twelve lines give the first ten and then "
// and 2 more".
std::string LineList(const std::vector<int32_t>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < 10; ++i)
        out += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    if (lines.size() > 10) out += " and " + std::to_string(lines.size() - 10) + " more";
    return out;
}

std::string FileBytes(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    // The string shrinks to what was really read, so a short file gives fewer bytes and one that
    // cannot be opened gives an empty string.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// One zero byte settles it; otherwise more than one control character in a hundred is needed. In
// 200 bytes, 2 give 200 > 200 and still pass as text, while 3 do not. Bytes from 0x80 up are not
// counted, so accented letters do no harm, and an empty text is not binary.
bool BinaryText(const char* text, size_t length) {
    size_t control = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ++control;
    }
    return control * 100 > length;
}

// A file that is no stanza file: binary bytes, or scrambled bytes that do
// not read as one.
bool LooksBinary(const std::string& path) {
    const std::string head = FileBytes(path, 65536);
    // An empty or unreadable file is not called binary, which leaves it to the other checks.
    if (head.empty()) return false;
    // Plain text starts with a byte below 0x80 and is judged as it stands, by its first 64 KB.
    // With the high bit set the file has to go through Stanza, and the text that class holds after
    // opening it is judged instead.
    if ((static_cast<unsigned char>(head[0]) & 0x80) == 0)
        return BinaryText(head.data(), head.size());
    Stanza file;
    if (file.open(path.c_str(), O_RDONLY) != 0) return true;
    return BinaryText(file.image(), file.length());
}

bool FileExistsPath(const std::string& path) {
    std::error_code ec;
    // The error_code form returns false where the other would throw, and a directory is no regular
    // file, so callers can pass whatever an option holds.
    return fs::is_regular_file(path, ec);
}

bool HasStanza(const Stanza& file, const char* name) {
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* s = file.entry(i);
        if (s != nullptr && !s->is_trailing_group() && s->name() == name) return true;
    }
    return false;
}

// The first stanza of that name wins. The pointer is to an entry of file, so file has to stay open
// while it is used.
const StanzaData* FindStanza(const Stanza& file, const char* name) {
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* s = file.entry(i);
        if (s != nullptr && !s->is_trailing_group() && s->name() == name) return s;
    }
    return nullptr;
}

// Letters compared without case, blanks left out.
std::string Folded(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Warns of each tag that matches no option label exactly. A label that matches once case and
// blanks are dropped is offered as the likely one: were "Frame Size" a label, the tag "framesize"
// would be pointed to it.
void CheckStanzaTags(CheckReport& report, const std::string& path, const StanzaData& stanza,
                     const char* name) {
    for (int t = 0; t < stanza.tag_count(); ++t) {
        const tag_line& line = stanza.tag(t);
        if (line.kind != tag_line::kTag) continue;
        const std::string tag(line.name());
        const OptionDeclaration* near = nullptr;
        bool exact = false;
        // Goes on after a near match, because a later declaration may still match exactly, and
        // then nothing is reported.
        for (const OptionDeclaration& o : Option_Declarations()) {
            if (o.label == nullptr) continue;
            if (tag == o.label) exact = true;
            if (Folded(tag) == Folded(o.label)) near = &o;
        }
        if (exact) continue;
        const std::string where = "tag " + Shown(tag) + " of stanza " + name + " in " + path;
        if (near != nullptr)
            Warn(report, path, where + " is no option's key",
                 std::string(near->help, 2) + " reads " + Shown(near->label) +
                     ": stanza keys are compared exactly, case and blanks included");
        else
            Warn(report, path, where + " is no option's key",
                 "no option reads it: remove it or "
                 "give it the key of an option");
    }
}

// Goes from the broadest problem to the narrowest and returns at the first, so a binary file is
// not also reported for lacking its stanza. Tags are examined only once the right stanza is found.
void CheckStanzaFile(CheckReport& report, const std::string& key, const std::string& path,
                     const char* own, const char* other, const char* other_key) {
    if (path.empty() || !FileExistsPath(path)) return;
    const std::string subject = key + " " + path;
    if (LooksBinary(path)) {
        Warn(report, subject, path + " holds binary data, not a stanza file",
             "give " + key + " a stanza file (a text file of stanzas such as \"" + own + ":\")");
        return;
    }
    Stanza file;
    if (file.open(path.c_str(), O_RDONLY) != 0) return;  // the run's own failure says it
    const StanzaData* stanza = FindStanza(file, own);
    // Has to precede the plain missing-stanza case, which would also hold here but would not
    // suggest that two files were swapped.
    if (stanza == nullptr && HasStanza(file, other)) {
        Warn(report, subject, path + " has no stanza " + own + " but a stanza " + other,
             std::string("the run reads only stanza ") + own + " of the " + key +
                 " file: are the " + key + " and " + other_key + " files swapped?");
        return;
    }
    if (stanza == nullptr) {
        Warn(report, subject, path + " has no stanza " + own,
             std::string("the run reads only stanza ") + own + " of the " + key +
                 " file, so this file gives no option a value");
        return;
    }
    CheckStanzaTags(report, path, *stanza, own);
}

void CheckArguments(CheckReport& report) {
    const RunFolder& r = report.folder;
    if (!r.arguments.empty() && r.arguments.front().text.rfind(kByteOrderMark, 0) == 0) {
        const std::string rest = r.arguments.front().text.substr(3);
        // Names the option that the mark hides: a first line of the mark and "-cabc" gives " -c".
        // Nothing is added when the rest does not start like an option.
        const std::string option =
            rest.size() >= 2 && rest[0] == '-' ? " " + rest.substr(0, 2) : "";
        Warn(report, "train.dat line 1", "train.dat begins with a UTF-8 byte-order mark",
             "the mark is part of line 1, so its option" + option +
                 " is not read: save train.dat without the mark");
    }
    std::vector<int32_t> returns;
    std::vector<int32_t> blanks;
    std::map<std::string, std::vector<int32_t>> given;
    for (const ArgumentLine& a : r.arguments) {
        const std::string& t = a.text;
        if (t.empty()) continue;
        // Both tests look only at the last character, so a line ending in a blank and a carriage
        // return is listed under the returns alone.
        if (t.back() == '\r') returns.push_back(a.line);
        if (t.back() == ' ' || t.back() == '\t') blanks.push_back(a.line);
        const std::string key = t.substr(0, 2);
        // These two keys name the stanza files. They are neither looked up among the declarations
        // nor counted as repeated.
        if (key == "-1" || key == "-2") continue;
        bool known = false;
        for (const OptionDeclaration& o : Option_Declarations())
            if (key.size() == 2 && std::string(o.help, 2) == key) known = true;
        if (known) {
            // A first line with the mark fails the lookup too, but it was already reported above
            // with a better reason.
            given[key].push_back(a.line);
        } else if (!(a.line == 1 && t.rfind(kByteOrderMark, 0) == 0)) {
            Warn(report, "train.dat line " + std::to_string(a.line),
                 "line " + std::to_string(a.line) + " " + Shown(t) + " is no option",
                 "the run ignores it: an option is its key (such as -c) followed at once by its "
                 "value");
        }
    }
    if (!returns.empty())
        Warn(report, "train.dat",
             "lines " + LineList(returns) + " of train.dat end with a carriage return",
             "the carriage return becomes part of the value: save train.dat with Unix line ends "
             "(LF)");
    if (!blanks.empty())
        Warn(report, "train.dat", "lines " + LineList(blanks) + " of train.dat end with a blank",
             "blanks are not trimmed: the blank becomes part of the value");
    // The map is sorted by key, so these warnings come in key order and not in the order of the
    // lines.
    for (const auto& [key, lines] : given)
        if (lines.size() > 1)
            Warn(report, key, key + " is given on lines " + LineList(lines) + " of train.dat",
                 "the last one is used: remove the others");
}

void CheckStanzaValues(CheckReport& report) {
    for (const OptionSetting& s : report.folder.options) {
        // Only values from the two stanza files are examined; CheckArguments has already looked at
        // the line ends of train.dat.
        if (s.source != SettingSource::kSpeakerStanza && s.source != SettingSource::kScriptStanza)
            continue;
        if (s.value.empty()) continue;
        const char last = s.value.back();
        if (last == ' ' || last == '\t' || last == '\r')
            Warn(report, s.key, s.key + " is " + Shown(s.value) + " (" + Origin(s) + ")",
                 "the value ends with a blank or a carriage return, which becomes part of it: "
                 "remove it");
    }
}

// Edit distance, for names that look mistyped.
size_t Distance(const std::string& a, const std::string& b) {
    // One row of the usual table is enough. It starts as the cost of building each beginning of b
    // from nothing, so an empty a gives the length of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Takes the cheapest of dropping a letter, adding one, or replacing one, which is free
            // when the letters agree. row[j] still holds the previous row here and row[j - 1] the
            // current one; diagonal keeps the value overwritten one step earlier. Two swapped
            // letters cost 2: "lsit" against "list".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string SimilarFolders(const fs::path& missing) {
    // A bare name such as "snts" has no parent part, so its neighbours are looked for in the
    // current directory.
    const fs::path parent = missing.parent_path().empty() ? fs::path(".") : missing.parent_path();
    const std::string name = missing.filename().string();
    std::string similar;
    std::error_code ec;
    // With ec, a parent that cannot be opened gives an empty loop and so no suggestion.
    for (const auto& e : fs::directory_iterator(parent, ec)) {
        const std::string other = e.path().filename().string();
        // Two edits cover a swapped pair of letters or two wrong ones.
        if (e.is_directory() && Distance(other, name) <= 2)
            similar += (similar.empty() ? "" : ", ") + other;
    }
    return similar.empty() ? "" : " (is it " + similar + "?)";
}

// What the folder of a set without any member holds.
std::string FolderDetail(const SetMgr& set, const char* numbers) {
    const std::string path = set.path();
    std::error_code ec;
    if (!fs::exists(path, ec))
        return "the folder " + path + " does not exist" + SimilarFolders(path);
    if (!fs::is_directory(path, ec)) return path + " is a file, not a folder";
    // Cut to eight characters as BuildName does, or the file names of a longer corpus would never
    // match.
    const std::string corpus = std::string(set.corpus()).substr(0, 8);
    int32_t outside = 0;
    int32_t short_members = 0;
    std::map<std::string, int32_t> others;
    for (const auto& e : fs::directory_iterator(path, ec)) {
        const std::string name = e.path().filename().string();
        const size_t dot = name.rfind('.');
        // Keeps only names that end in a dot and digits: "training.005" is looked at, while
        // "training.txt", "training." and a name without a dot are passed over.
        if (dot == std::string::npos || dot + 1 == name.size() ||
            !std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const std::string stem = name.substr(0, dot);
        const long number = std::atol(name.c_str() + dot + 1);
        if (stem != corpus) {
            ++others[stem];
        } else if (number < set.first() || number > set.last()) {
            ++outside;
        } else {
            ++short_members;
        }
    }
    if (short_members > 0)
        return "its members hold no whole record (" + std::to_string(short_members) +
               " files shorter than one record)";
    if (outside > 0)
        return "it holds " + std::to_string(outside) + " members of corpus " + corpus +
               " numbered outside " + std::to_string(set.first()) + " to " +
               std::to_string(set.last()) + " (" + numbers + ")";
    if (!others.empty()) {
        // On a tie the name that sorts first is given, because max_element keeps the first of
        // equal values and the map is sorted.
        const auto most = std::max_element(others.begin(), others.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        return "it holds " + std::to_string(most->second) + " files of corpus " +
               Shown(most->first) + " and none of corpus " + Shown(corpus) + ": is -c mistyped?";
    }
    return "the folder holds no file named " + corpus + ".NNN";
}

// A set's name is a single blank until CreateSet assigns one, which tells a set the run never
// defined from one that is merely empty.
bool Created(const SetMgr& set) {
    return std::string(set.set_name()) != " ";
}

// Sentences of the -s range without a vector file: the run warns and goes on.
void CheckMissingSentences(CheckReport& report, SetMgr& vectors) {
    // A set with no frames at all is left to CheckListFolders, which describes the folder instead
    // of giving one example name.
    if (!Created(vectors) || vectors.total_frames() == 0) return;
    int32_t missing = 0;
    int32_t first = -1;
    for (int32_t k = 0; k < vectors.count(); ++k) {
        if (vectors.frames(k) > 0) continue;
        // Remembers only the first gap: frame counts 5, 0, 7, 0 give two missing sentences and
        // index 1 as the example.
        if (missing++ == 0) first = k;
    }
    if (missing == 0) return;
    // Changes the set's current file name, which is why the set is not passed as const.
    vectors.BuildName(first);
    Warn(report, "-s " + std::string(report.folder.parameters.sentence_range.c_str()),
         "Warning: " + std::to_string(missing) + " Vectors sentences are missing",
         std::to_string(missing) + " sentences of the range " +
             report.folder.parameters.sentence_range.c_str() + " have no vector file (such as " +
             vectors.file_name() + "): check -s against the sentence files of -v");
}

}  // namespace

void CheckSettings(CheckReport& report) {
    CheckArguments(report);
    CheckStanzaValues(report);
    const RunFolder& r = report.folder;
    CheckStanzaFile(report, "-1", r.speaker_file, "Speaker", "Script", "-2");
    CheckStanzaFile(report, "-2", r.script_file, "Script", "Speaker", "-1");
    // Only the kind of file is checked for -f, not its stanzas.
    if (const OptionSetting* f = r.option("-f");
        f != nullptr && FileExistsPath(f->value) && LooksBinary(f->value))
        Warn(report, "-f " + f->value, f->value + " holds binary data, not a stanza file",
             "give -f the phone stanza file (stanzas Phone1 to PhoneN with Name, Number and "
             "Shape)");
}

void CheckListFolders(CheckReport& report, const FileSets& sets, int32_t phones) {
    const std::string inventory = "the phones of the inventory are 1 to " + std::to_string(phones);
    // The sets are held by reference, since FolderDetail reads their counts and ranges as
    // measured. per_phone chooses between phones and sentences in the wording and in the
    // explanation of the numbers.
    const struct {
        const char* key;
        SetMgr& set;
        const char* what;
        bool per_phone;
    } lists[] = {
        {"-v", sets.vectors, "vector file", false},
        {"-a", sets.alignments, "alignment", true},
        {"-p", sets.clean_snts, "clean sentence list", true},
        {"-o", sets.clean_frms, "clean frame list", true},
        {"-P", sets.unclean_snts, "unclean sentence list", true},
        {"-E", sets.unclean_frms, "unclean frame list", true},
    };
    // Unclean lists are expected only where clean ones have frames; this decides below whether
    // their absence is worth a warning.
    const bool clean = Created(sets.clean_snts) && sets.clean_snts.total_frames() > 0;
    CheckMissingSentences(report, sets.vectors);
    for (const auto& l : lists) {
        // Skips sets that were never defined and sets with at least one frame, so single absent
        // members of a phone list are not reported here.
        if (!Created(l.set) || l.set.total_frames() > 0) continue;
        // Without bands the vector set ends the run before it is measured.
        if (l.key[1] == 'v' && report.folder.parameters.bands <= 0) continue;
        const std::string subject = std::string(l.key) + " " + l.set.path();
        const std::string detail =
            FolderDetail(l.set, l.per_phone ? inventory.c_str() : "the sentences of -s");
        const bool unclean = l.key[1] == 'P' || l.key[1] == 'E';
        // When the clean lists are empty as well, the unclean sets get no warning: an empty clean
        // set already has its own from this loop.
        if (unclean && clean) {
            Warn(report, subject,
                 std::string("no phone has an ") + l.what + " in " + l.set.path() +
                     " while clean lists exist: " + detail,
                 std::string("every phone would be trained without its unclean (XX and D$) "
                             "frames: check ") +
                     l.key);
        } else if (!unclean) {
            Warn(report, subject,
                 std::string("no ") + (l.per_phone ? "phone" : "sentence") + " has a " + l.what +
                     " in " + l.set.path() + ": " + detail,
                 std::string("check ") + l.key + " and the corpus name -c");
        }
    }
}

void CheckFlpMap(CheckReport& report, const RunInputs& inputs, int32_t phones) {
    if (!inputs.has_flp_map()) return;
    const OptionSetting* m = report.folder.option("-m");
    const std::string path = m != nullptr ? m->value : "";
    int32_t foreign = 0;
    // Distids count from 1. If no phones were read, phones is 0 and every record counts as
    // foreign.
    for (int32_t d = 1; d <= inputs.distids(); ++d)
        if (inputs.flp(d).phone < 1 || inputs.flp(d).phone > phones) ++foreign;
    if (foreign > 0)
        Warn(report, "-m " + path,
             std::to_string(foreign) + " of the " + std::to_string(inputs.distids()) +
                 " records of " + path + " name no phone of the inventory (1 to " +
                 std::to_string(phones) + ")",
             "an FLP map gives the phone of each distid in 6-byte records: is -m the FLP map?");
    struct stat status {};
    // A file of 20 bytes holds three records and leaves 20 % 6 = 2 bytes over. An empty path makes
    // stat fail, which skips the check.
    if (::stat(path.c_str(), &status) == 0 && status.st_size % 6 != 0)
        Warn(report, "-m " + path,
             path + " holds " + std::to_string(status.st_size) +
                 " bytes, not a whole number of 6-byte records",
             "the last " + std::to_string(status.st_size % 6) +
                 " bytes are ignored: the map may be cut short or not an FLP map");
}

void CheckPriors(CheckReport& report, const RunInputs& inputs, int32_t phones) {
    if (!inputs.has_priors()) return;
    const std::string path = report.folder.parameters.prior_file.c_str();
    int32_t bad = 0;
    int32_t first = 0;
    for (int32_t i = 0; i < phones; ++i) {
        const float p = inputs.prior(i);
        // Zero is refused and one is accepted. The test for a finite value makes it plain that NaN
        // and infinity count as bad.
        if (std::isfinite(p) && p > 0.0f && p <= 1.0f) continue;
        if (bad++ == 0) first = i;
    }
    if (bad == 0) return;
    char example[96];
    // Priors are indexed from 0 but phones are numbered from 1, so index 4 is shown as phone 5.
    std::snprintf(example, sizeof example, "%g for phone %d",
                  static_cast<double>(inputs.prior(first)), first + 1);
    std::string advice =
        "a prior file holds a float32 in (0, 1] for every phone, and the run refuses other "
        "values for a phone it trains: is -i the prior file?";
    struct stat status {};
    // A file longer than the priors need only strengthens the advice: for 50 phones anything above
    // 200 bytes is mentioned. It raises no warning by itself, because the function has returned by
    // now if all the values are valid.
    if (::stat(path.c_str(), &status) == 0 && status.st_size > 4 * static_cast<int64_t>(phones))
        advice += " It holds " + std::to_string(status.st_size) + " bytes, more than the " +
                  std::to_string(4 * static_cast<int64_t>(phones)) + " of the priors.";
    Warn(report, "-i " + path,
         std::to_string(bad) + " of the " + std::to_string(phones) + " priors in " + path +
             " are not probabilities (" + example + ")",
         advice);
}

void CheckPhones(CheckReport& report) {
    // The list is empty when the preparation failed, and that failure already explains it.
    if (report.phones.empty()) return;
    for (const PhoneCheck& p : report.phones)
        if (p.trained) return;
    // Stands as the example for all. It is certainly a skipped phone here, so its reason was
    // filled in when it was checked.
    const PhoneCheck& first = report.phones.front();
    Warn(report, "-p, -o, -a", "no phone would be trained: every phone is skipped",
         "phone " + std::to_string(first.number) + " is skipped because " + first.skipped_because +
             ": a phone needs a clean sentence list (-p), an alignment (-a) and a clean frame "
             "list (-o)");
}

// Explains a skipped phone by the first list without frames, in the order -p, -a, -o, even if more
// than one is at fault. index counts from 0, and the three sets must have been created, because
// their frame lists are read directly.
std::string SkipReason(const FileSets& sets, int32_t index) {
    const struct {
        SetMgr& set;
        const char* what;
        const char* key;
    } lists[] = {
        {sets.clean_snts, "clean sentence list", "-p"},
        {sets.alignments, "alignment", "-a"},
        {sets.clean_frms, "clean frame list", "-o"},
    };
    for (const auto& l : lists) {
        if (l.set.frames(index) > 0) continue;
        // The name has to be built for this member first; the field still holds whichever member
        // was named last.
        l.set.BuildName(index);
        const std::string name = l.set.file_name();
        // A file that exists but has no frames is too short for one record, which calls for a
        // different remedy than a file that is not there.
        if (FileExistsPath(name))
            return std::string("its ") + l.what + " " + name + " (" + l.key + ") holds no record";
        return std::string("it has no ") + l.what + " " + name + " (" + l.key + ")";
    }
    // Reached only when all three lists have frames for this phone.
    return "";
}
