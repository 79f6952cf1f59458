/*
 * Looks through a run folder that has already been read for settings that probably do not mean
 * what was intended, and appends a warning to the report for each. The argument lines come first,
 * then the values taken from stanzas, then the stanza files themselves, which are opened here from
 * disk. Relative paths are used as they stand, so the run folder must be the working directory
 * during the call.
 */
#include "runfolder/settings_checks.h"

#include <fcntl.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "driver/parameters.h"
#include "runfolder/advice.h"
#include "stanza/argmgr.h"
#include "stanza/stanza.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Keeps a message short by naming at most ten lines: 12 entries give the first ten and then "and 2
// more".
std::string LineList(const std::vector<int32_t>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < 10; ++i)
        out += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    if (lines.size() > 10) out += " and " + std::to_string(lines.size() - 10) + " more";
    return out;
}

// "line 4" or "lines 4, 8".
std::string Lines(const std::vector<int32_t>& lines) {
    return (lines.size() > 1 ? "lines " : "line ") + LineList(lines);
}

// The buffer is cut to the bytes really read, so a short file gives its whole content and one that
// cannot be opened gives an empty string.
std::string FileBytes(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// One zero byte settles it; otherwise more than one control character per hundred bytes is needed.
// In 200 bytes, 2 of them still pass as text (200 > 200 is false) and 3 do not. Bytes from 0x80 up
// are not counted, so accented letters do no harm, and an empty text is not binary.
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
    if (head.empty()) return false;
    // The top bit of the first byte picks the way: when clear, as for any ASCII letter, the raw
    // head is judged; when set, the file is opened as a Stanza and its image is judged instead, a
    // failed open counting as binary.
    if ((static_cast<unsigned char>(head[0]) & 0x80) == 0)
        return BinaryText(head.data(), head.size());
    Stanza file;
    if (file.open(path.c_str(), O_RDONLY) != 0) return true;
    return BinaryText(file.image(), file.length());
}

bool FileExistsPath(const std::string& path) {
    // With the error code overload a missing or unreachable path answers false instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool HasStanza(const Stanza& file, const char* name) {
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* s = file.entry(i);
        if (s != nullptr && !s->is_trailing_group() && s->name() == name) return true;
    }
    return false;
}

// The first stanza of that name wins, by exact comparison; null when there is none.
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
    // Casting to unsigned char is required, since isspace and tolower are undefined for negative
    // char values.
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Compares each tag of the stanza with the labels of all options. An exact match is silent; a
// match that holds only after folding names the option probably meant, as a tag "meanpath" would
// for a label "Mean Path".
void CheckStanzaTags(CheckReport& report, const std::string& path, const StanzaData& stanza,
                     const char* name) {
    for (int t = 0; t < stanza.tag_count(); ++t) {
        const tag_line& line = stanza.tag(t);
        if (line.kind != tag_line::kTag) continue;
        const std::string tag(line.name());
        const OptionDeclaration* near = nullptr;
        bool exact = false;
        for (const OptionDeclaration& o : Option_Declarations()) {
            if (o.label == nullptr) continue;
            if (tag == o.label) exact = true;
            if (Folded(tag) == Folded(o.label)) near = &o;
        }
        if (exact) continue;
        const std::string where = "tag " + Shown(tag) + " of stanza " + name + " in " + path;
        // The first two characters of the help text are the option's key: "-c Corpus Identifier"
        // gives "-c".
        if (near != nullptr)
            AddWarning(report, path, where + " is no option's key",
                       std::string(near->help, 2) + " reads " + Shown(near->label) +
                           ": stanza keys are compared exactly, case and blanks included");
        else
            AddWarning(report, path, where + " is no option's key",
                       "no option reads it: remove it or "
                       "give it the key of an option");
    }
}

// The tests go from coarse to fine and stop at the first that explains the trouble: binary
// content, the other file's stanza, no usable stanza, and last the single tags. A path that is
// empty or names no regular file gets no warning here.
void CheckStanzaFile(CheckReport& report, const std::string& key, const std::string& path,
                     const char* own, const char* other, const char* other_key) {
    if (path.empty() || !FileExistsPath(path)) return;
    const std::string subject = key + " " + path;
    if (LooksBinary(path)) {
        AddWarning(
            report, subject, path + " holds binary data, not a stanza file",
            "give " + key + " a stanza file (a text file of stanzas such as \"" + own + ":\")");
        return;
    }
    Stanza file;
    if (file.open(path.c_str(), O_RDONLY) != 0) return;  // the run's own failure says it
    const StanzaData* stanza = FindStanza(file, own);
    // Must come before the plain test for a missing stanza, which would hide the hint about a
    // swap. A file holding both stanzas is not taken as swapped.
    if (stanza == nullptr && HasStanza(file, other)) {
        AddWarning(report, subject, path + " has no stanza " + own + " but a stanza " + other,
                   std::string("the run reads only stanza ") + own + " of the " + key +
                       " file: are the " + key + " and " + other_key + " files swapped?");
        return;
    }
    if (stanza == nullptr) {
        AddWarning(report, subject, path + " has no stanza " + own,
                   std::string("the run reads only stanza ") + own + " of the " + key +
                       " file, so this file gives no option a value");
        return;
    }
    CheckStanzaTags(report, path, *stanza, own);
}

// One pass sorts the lines into groups, so that line ends and repeated options give one warning
// per group or key rather than one per line.
void CheckArguments(CheckReport& report) {
    const RunFolder& r = report.folder;
    if (!r.arguments.empty() && r.arguments.front().text.rfind(kByteOrderMark, 0) == 0) {
        // Drops the three bytes of the mark: after it, "-cABC" leaves "-cABC", and the message
        // names -c.
        const std::string rest = r.arguments.front().text.substr(3);
        const std::string option =
            rest.size() >= 2 && rest[0] == '-' ? " " + rest.substr(0, 2) : "";
        AddWarning(report, "train.dat line 1", "train.dat begins with a UTF-8 byte-order mark",
                   "the mark is part of line 1, so its option" + option +
                       " is not read: save train.dat without the mark");
    }
    std::vector<int32_t> returns;
    std::vector<int32_t> blanks;
    std::map<std::string, std::vector<int32_t>> given;
    for (const ArgumentLine& a : r.arguments) {
        const std::string& t = a.text;
        if (t.empty()) continue;
        // Line ends are tested before the skip below, so the help and stanza file arguments are
        // covered too. Only the last character counts: a blank in front of a carriage return is
        // not listed as a blank.
        if (t.back() == '\r') returns.push_back(a.line);
        if (t.back() == ' ' || t.back() == '\t') blanks.push_back(a.line);
        // A help request ends the run.
        if (ArgMgr::AsksForHelp(t.c_str()) || a.option == "-1" || a.option == "-2") continue;
        if (!a.option.empty()) {
            given[a.option].push_back(a.line);
        } else if (!(a.line == 1 && t.rfind(kByteOrderMark, 0) == 0)) {
            AddWarning(
                report, "train.dat line " + std::to_string(a.line),
                "line " + std::to_string(a.line) + " " + Shown(t) + " is no option",
                "the run ignores it: an option is its key (such as -c) followed at once by its "
                "value");
        }
    }
    if (!returns.empty())
        AddWarning(
            report, "train.dat",
            Lines(returns) + " of train.dat " + (returns.size() > 1 ? "end" : "ends") +
                " with a carriage return",
            "the carriage return becomes part of the value: save train.dat with Unix line ends "
            "(LF)");
    if (!blanks.empty())
        AddWarning(report, "train.dat",
                   Lines(blanks) + " of train.dat " + (blanks.size() > 1 ? "end" : "ends") +
                       " with a blank",
                   "blanks are not trimmed: the blank becomes part of the value");
    for (const auto& [key, lines] : given)
        if (lines.size() > 1)
            AddWarning(report, key, key + " is given on lines " + LineList(lines) + " of train.dat",
                       "the last one is used: remove the others");
}

void CheckStanzaValues(CheckReport& report) {
    for (const OptionSetting& s : report.folder.options) {
        // Values from train.dat are left out, as CheckArguments has already reported their line
        // ends by line number.
        if (s.source != SettingSource::kSpeakerStanza && s.source != SettingSource::kScriptStanza)
            continue;
        // Calling back() on an empty string is undefined.
        if (s.value.empty()) continue;
        const char last = s.value.back();
        if (last == ' ' || last == '\t' || last == '\r')
            AddWarning(
                report, s.key, s.key + " is " + Shown(s.value) + " (" + Origin(s) + ")",
                "the value ends with a blank or a carriage return, which becomes part of it: "
                "remove it");
    }
}

}  // namespace

void CheckSettings(CheckReport& report) {
    CheckArguments(report);
    CheckStanzaValues(report);
    const RunFolder& r = report.folder;
    CheckStanzaFile(report, "-1", r.speaker_file, "Speaker", "Script", "-2");
    CheckStanzaFile(report, "-2", r.script_file, "Script", "Speaker", "-1");
    // The value of -f is only tested for binary content; its stanzas are not looked at. The null
    // test covers a folder whose options do not hold the key.
    if (const OptionSetting* f = r.option("-f");
        f != nullptr && FileExistsPath(f->value) && LooksBinary(f->value))
        AddWarning(report, "-f " + f->value, f->value + " holds binary data, not a stanza file",
                   "give -f the phone stanza file (stanzas Phone1 to PhoneN with Name, Number and "
                   "Shape)");
}
