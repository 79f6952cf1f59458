// Stanza files (plain or scrambled) through Stanza, the phone stanza file
// through PhoneInventory, and train.dat through the run folder's reading of
// its options (runfolder/run_folder.h).
#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "dump_error.h"
#include "dumpers.h"
#include "message_log.h"
#include "runfolder/run_folder.h"
#include "stanza/phones.h"
#include "stanza/stanza.h"
#include "system/output_capture.h"

namespace {

// Codes 1 to 6 index the table directly, with slot 0 as filler, so 3 gives Onset. Other codes, 0
// included, give "unset" without touching the table.
const char* ShapeWord(int32_t code) {
    static constexpr const char* kWords[] = {"",        "Null",    "Phonetic", "Onset",
                                             "Trailer", "Fenemic", "Lexemic"};
    return code >= 1 && code <= 6 ? kWords[code] : "unset";
}

// Opens the stanza file; throws with the stanza code's own message when it
// cannot be read as one.
void OpenStanza(const DumpContext& c, Stanza& file, MessageLog& messages) {
    CaptureScope through(nullptr);
    WorkingDirectory inside(c.base);
    const int rc = file.open(c.path.c_str(), O_RDONLY);
    if (rc == 0) return;
    // The reason is taken from the log, so file must have been built on messages.log() of this
    // same object; with another log the message would be lost and only the general text below
    // would appear.
    std::string why = messages.LastLine();
    if (why.empty()) why = "it cannot be opened";
    throw DumpError(c.shown + ": not a stanza file: " + why + " (code " + std::to_string(rc) + ")");
}

}  // namespace

// Walks the entries twice: once for the totals in the heading line, which must come first, and
// once to print them.
void DumpStanza(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    MessageLog messages;
    Stanza file(messages.log());
    OpenStanza(c, file, messages);
    int tags = 0;
    int comments = 0;
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* s = file.entry(i);
        // The trailing group holds what follows the last stanza, so it adds nothing to the tag and
        // comment totals.
        if (s == nullptr || s->is_trailing_group()) continue;
        // tag_count() includes the comment lines among the tags, hence the subtraction: 5 lines
        // with 2 comments add 3 tags and 2 comments.
        tags += s->tag_count() - s->comment_count();
        comments += s->comment_count();
    }
    out << "stanza file " << c.shown << " (" << (file.scrambled() ? "scrambled" : "plain")
        << "): " << file.stanza_count() << " stanzas, " << tags << " tag lines, " << comments
        << " comment lines\n";
    if (o.summary) return;
    for (int i = 0; i < file.count(); ++i) {
        const StanzaData* s = file.entry(i);
        if (s == nullptr) continue;
        // The comment lines before the stanza (or after the last one), as written.
        out << s->comments();
        // This test has to come after the comments are written: for the trailing group they are
        // all there is to print, with no name line or tags.
        if (s->is_trailing_group()) continue;
        out << s->name() << ":\n";
        for (int k = 0; k < s->tag_count(); ++k) {
            const tag_line& t = s->tag(k);
            if (t.kind == tag_line::kComment) {
                const std::string_view line = t.line;
                // For a line of blanks only, find_first_not_of returns npos, and substr would
                // throw on it. Taking the smaller of npos and the length gives an empty text
                // instead.
                out << "  " << line.substr(std::min(line.find_first_not_of(" \t"), line.size()))
                    << "\n";
            } else {
                // Tag lines are rebuilt from name and value, so their original spacing is not
                // kept.
                out << "  " << t.name() << " = " << t.value() << "\n";
            }
        }
    }
}

// The result n of load is either the number of phones or a negative code, and each code has to be
// turned into an error before n is used as a count.
void DumpPhones(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    MessageLog messages;
    {
        // The stanza file must read as one first, with the stanza code's message.
        Stanza file(messages.log());
        OpenStanza(c, file, messages);
    }
    PhoneInventory phones(messages.log());
    int n = 0;
    {
        CaptureScope through(nullptr);
        WorkingDirectory inside(c.base);
        n = phones.load(c.path.c_str());
    }
    if (n == -3)
        throw DumpError(c.shown +
                        ": a stanza Phone1 to PhoneN or its Name, Number or Shape is missing");
    if (n == -4)
        throw DumpError(c.shown +
                        ": a Shape that is not Null, Phonetic, Onset, Trailer, Fenemic or Lexemic");
    if (n == -5) throw DumpError(c.shown + ": a Number outside 1 to the number of phones");
    // Must stay below the tests for -3, -4 and -5, because it takes every remaining negative code
    // and would hide their more exact messages.
    if (n < 0)
        throw DumpError(c.shown + ": the phone inventory cannot be read (code " +
                        std::to_string(n) + ")");
    out << "phones " << c.shown << ": " << n << " phones\n";
    if (o.summary) return;
    // by_number is asked with an index from 0 while phones are numbered from 1, so index 0 is
    // printed as phone 1.
    for (int32_t i = 0; i < n; ++i) {
        const PhoneByNumber& p = phones.by_number(i);
        // Streaming a null char pointer is undefined, so a missing name is written as an empty
        // text; a missing description is left out together with its comma.
        out << "phone " << i + 1 << ": " << (p.name != nullptr ? p.name : "") << ", "
            << ShapeWord(p.shape);
        if (p.description != nullptr) out << ", " << p.description;
        out << "\n";
    }
}

void DumpOptionsFile(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const std::filesystem::path file = std::filesystem::path(c.base) / c.path;
    // ReadRunFolder is given only the directory, so with a file of another name the output would
    // describe a different file from the one asked for.
    if (file.filename() != "train.dat")
        throw UsageError(c.shown + ": the run reads its options from a file named train.dat");
    // The folder already read is reused only if its directory is spelled exactly like this file's
    // parent; otherwise the folder is read afresh.
    const RunFolder folder = c.folder && c.folder->dir == file.parent_path().string()
                                 ? *c.folder
                                 : ReadRunFolder(file.parent_path().string());
    out << "options " << c.shown << ": " << folder.arguments.size() << " arguments\n";
    if (!o.summary) {
        for (const OptionSetting& s : folder.options) {
            out << s.help << ": " << s.value << " (" << SettingSourceName(s.source);
            // A line number is shown only for a setting from train.dat, and the written form only
            // where it differs from the value in use.
            if (s.source == SettingSource::kTrainDat) out << " line " << s.line;
            if (!s.stanza_file.empty()) out << " " << s.stanza_file;
            if (s.raw && *s.raw != s.value) out << ", written " << *s.raw;
            out << ")\n";
        }
    } else {
        int given = 0;
        // Each comparison adds 1 for a setting whose source is not the default, so with 12 given
        // out of 40 the line below reports 28 as default.
        for (const OptionSetting& s : folder.options) given += s.source != SettingSource::kDefault;
        out << "options: " << folder.options.size() << ", " << given << " given, "
            << folder.options.size() - given << " default\n";
    }
    // Told last, so the settings are printed even when the run itself would stop while reading
    // them.
    if (folder.quit)
        throw DumpError(c.shown + ": the run ends reading its options with code " +
                        std::to_string(folder.quit->code) +
                        (folder.quit->message.empty() ? "" : ": " + folder.quit->message));
}
