/*
 * Matches a failure's text against a table of message prefixes, and the first prefix that fits
 * fills the finding's subject and advice. Failures that carry no message are told apart by their
 * return code before the table is tried. Messages that fit no prefix go last to a search for a
 * file path, which is traced back to the option whose value names the file or its folder. All of
 * this is work on text: no file is opened, and the run folder's settings are only read. The
 * prefixes must therefore follow the wording of the run's messages letter for letter, since a
 * reworded message silently loses its advice.
 */
#include "runfolder/advice.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

// A text shorter than the prefix compares unequal, so an empty message starts with none of the
// table's prefixes.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A missing option reads as NA, so callers can compare and print the result without a null test.
std::string Value(const RunFolder& folder, const char* key) {
    const OptionSetting* s = folder.option(key);
    return s != nullptr ? s->value : "NA";
}

// "-v vectors (train.dat line 3)"
std::string Described(const RunFolder& folder, const char* key) {
    // Three outcomes: the bare key when the folder has no such option, a fixed note when the value
    // is the default, and otherwise the quoted value with its origin. Quoting through Shown makes
    // a stray blank or carriage return visible in the advice.
    const OptionSetting* s = folder.option(key);
    if (s == nullptr) return key;
    if (s->source == SettingSource::kDefault) return std::string(key) + " (not given: NA)";
    return std::string(key) + " " + Shown(s->value) + " (" + Origin(*s) + ")";
}

// The path named in a message after marker, up to the next " - " or the end.
std::string PathAfter(const std::string& message, const char* marker) {
    // For "open failed for vec/a - No such file" and the marker " failed for ", the result is
    // "vec/a". A message without the marker gives an empty path.
    const size_t at = message.find(marker);
    if (at == std::string::npos) return "";
    const size_t start = at + std::strlen(marker);
    const size_t end = message.find(" - ", start);
    return message.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The word of a message after marker.
std::string WordAfter(const std::string& message, const char* marker) {
    const size_t at = message.find(marker);
    if (at == std::string::npos) return "";
    const size_t start = at + std::strlen(marker);
    // With no blank after the word, find returns npos and the count becomes a huge number, which
    // substr cuts to the end of the message. The marker was found, so start is at most the
    // message's length and substr cannot throw.
    return message.substr(start, message.find(' ', start) - start);
}

// One row of the table. The function gets the whole message as well as the finding, because some
// advice depends on a path, key or label further along in the text.
struct Rule {
    const char* prefix;  // of the run's message
    std::function<void(const RunFolder&, const std::string& message, Finding&)> advise;
};

// Replaces both texts together, so a finding never keeps the subject of one piece of advice with
// the text of another.
void Set(Finding& f, std::string subject, std::string advice) {
    f.subject = std::move(subject);
    f.advice = std::move(advice);
}

// The table is built on the first call and shared afterwards. Advise takes the first row that
// fits, so a prefix that begins another row's prefix must stand after that row. Case counts:
// "Error " and "ERROR: " are different beginnings.
const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"ERROR: Unable to open speaker stanza file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-1 " + r.speaker_file,
                 "the speaker stanza file cannot be read: give -1 the path of a stanza file, "
                 "relative to the run folder");
         }},
        {"ERROR: Unable to open script stanza file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-2 " + r.script_file,
                 "the script stanza file cannot be read: give -2 the path of a stanza file, "
                 "relative to the run folder");
         }},
        {"ERROR: Must specify metric",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "-M", "add a line such as -MD-D: clustering metric D, output metric E, D or G");
         }},
        {"ERROR: Metric must be",
         [](const RunFolder& r, const std::string&, Finding& f) {
             std::string advice = Described(r, "-M") +
                                  " is not one of the nine metrics: write "
                                  "one such as -MD-D";
             // The metric is the one value examined for its ending, since a trailing character can
             // spoil a value that looks right on screen. The value "D-D\r" gets the line-end
             // advice and "D-D " the blank advice. Only the last character is tested, and an empty
             // value is kept away from back().
             const std::string v = Value(r, "-M");
             if (!v.empty() && v.back() == '\r')
                 advice +=
                     "; the value ends with a carriage return: save train.dat with Unix "
                     "line ends (LF)";
             else if (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
                 advice += "; the value ends with a blank: remove it";
             Set(f, "-M", advice);
         }},
        {"ERROR: Must specify covariance path",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "-g",
                 "a Gaussian metric writes covariances: give -g the folder for them (such as "
                 "-gcovars)");
         }},
        {"ERROR: Can not use SP",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "-w", "the adapter takes no full Gaussian metric: drop -w or use D or E in -M");
         }},
        {"ERROR: Maximum clusters per prototype",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-x",
                 Described(r, "-x") +
                     ": give the largest number of prototypes a phone "
                     "may have, at least 1 (such as -x10)");
         }},
        {"ERROR: Value of -",
         [](const RunFolder& r, const std::string& m, Finding& f) {
             // The text before the key is 16 characters long and the row's prefix ends with the
             // dash after it, so position 16 always exists. Two characters from there are the key:
             // "ERROR: Value of -c" gives "-c".
             const std::string key = m.substr(std::strlen("ERROR: Value of "), 2);
             Set(f, key, Described(r, key.c_str()) + ": shorten it to fit the field");
         }},
        {"ERROR: Can't open stanza file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-f",
                 Described(r, "-f") +
                     " cannot be read as the phone stanza file: give -f a stanza "
                     "file of stanzas Phone1 to PhoneN, each with Name, Number and Shape");
         }},
        {"ERROR: File set record size must exceed",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-b",
                 Described(r, "-b") +
                     ": give -b the number of 16-bit bands of each "
                     "frame of the vector files (such as -b50)");
         }},
        {"Input vector files were not found",
         [](const RunFolder& r, const std::string&, Finding& f) {
             // The message does not tell which setting is at fault, so the advice lists the four
             // that decide which files are looked for and how long a frame is. The subject stays
             // with the folder.
             Set(f, "-v",
                 "no member of the vector set holds a whole frame: check " + Described(r, "-v") +
                     ", the corpus name " + Described(r, "-c") +
                     " (its first 8 characters name "
                     "the files), the range " +
                     Described(r, "-s") + " and the bands " + Described(r, "-b"));
         }},
        {"Input alignment files were not found",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-a",
                 "no phone has an alignment file: check " + Described(r, "-a") +
                     " and the corpus name " + Described(r, "-c"));
         }},
        {"ERROR: Ramulex must start with Diagonal clustering",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-M",
                 Described(r, "-M") +
                     ": the clustering metric, the first letter, must "
                     "be D (such as -MD-D)");
         }},
        {"ERROR: can't stat file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-m", Described(r, "-m") + " does not exist: give -m the FLP map file");
         }},
        {"ERROR: can't open file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-m", Described(r, "-m") + " cannot be opened: give -m the FLP map file");
         }},
        {"ERROR: Size of FLP map",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-m", Described(r, "-m") + " cannot be read whole: is it a file?");
         }},
        {"ERROR: Can't open prior file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-i",
                 Described(r, "-i") +
                     " cannot be opened: give -i the prior file, or "
                     "an empty -i (a line -i) to run without priors");
         }},
        {"ERROR: Can't read prior file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-i",
                 Described(r, "-i") +
                     " holds fewer values than there are phones: it "
                     "needs a float32 prior for every phone");
         }},
        {"ERROR: Prior ",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-i",
                 Described(r, "-i") +
                     " gives a phone that is trained a prior that is "
                     "not in (0, 1]: is -i the prior file?");
         }},
        {"ERROR: Can't open flp tree file",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-t", Described(r, "-t") + " cannot be opened: give -t the forest file");
         }},
        {"ERROR: Unable to read forest",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-t",
                 Described(r, "-t") +
                     " is damaged or is not a forest file: give -t "
                     "the forest of the phones' trees");
         }},
        {"ERROR: Tree ",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-t",
                 Described(r, "-t") +
                     " has no sound tree for this phone: it needs "
                     "one for every phone that is trained");
         }},
        {"ERROR: Phone ",
         [](const RunFolder& r, const std::string&, Finding& f) {
             // The subject is the alignment, while the advice describes the map: either of the two
             // may be the wrong file, and the message alone cannot settle which.
             Set(f, "-a",
                 "the alignment names a distid beyond the records of the FLP map " +
                     Described(r, "-m") + ": the alignments and the map do not belong together");
         }},
        {"ERROR: Prune needs to move XX and D$ vectors",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "-a",
                 "a clean alignment holds distid 0: XX and D$ frames belong in the unclean "
                 "lists (-P, -E), not in the clean ones");
         }},
        {"ERROR: Processing phone",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-m",
                 "the FLP map " + Described(r, "-m") +
                     " gives a distid of this phone's alignment to another phone: is "
                     "-m the FLP map of these alignments?");
         }},
        {"ERROR: Distid ",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-t",
                 "the phone's tree in " + Described(r, "-t") +
                     " has no leaf for a distid of its alignment: the forest and the "
                     "alignments do not belong together");
         }},
        {"ERROR: Frame ",
         [](const RunFolder& r, const std::string& m, Finding& f) {
             // The vector file's path comes from the message, while the lists, range and bands
             // come from the settings, so the reader can compare the file with what was asked of
             // it.
             Set(f, "-o",
                 "a frame list names a frame that its sentence's vector file " +
                     PathAfter(m, "of vector file ") +
                     " does not hold: check the frame "
                     "lists " +
                     Described(r, "-o") + " and " + Described(r, "-E") + ", the range " +
                     Described(r, "-s") + " and the bands " + Described(r, "-b"));
         }},
        {"ERROR: Rotation matrix file ",
         [](const RunFolder& r, const std::string& m, Finding& f) {
             // The row's prefix itself contains "file ", so the first match of the marker lies
             // there and the word after it is the path. It ends at the next blank.
             const std::string path = WordAfter(m, "file ");
             const std::string key = OptionOfPath(r, path);
             // When the path belongs to an option, subject and advice name that option. Otherwise
             // the subject is the bare path and the advice names both rotation options, because
             // there is no telling which one led to the file.
             Set(f, key.empty() ? path : key + " " + path,
                 path + " is damaged or is not a rotation matrix file: check " +
                     (key.empty() ? std::string("-r and -e") : Described(r, key.c_str())));
         }},
        {"ERROR: Second rotation file ",
         [](const RunFolder& r, const std::string&, Finding& f) {
             Set(f, "-r",
                 Described(r, "-r") +
                     " cannot rotate these vectors: it needs 50 "
                     "eigenvectors of 9 entries whose band indexes lie "
                     "within -b");
         }},
        {"BitMgr: ",
         [](const RunFolder& r, const std::string& m, Finding& f) {
             // The label names the array; a header of the wrong kind of file
             // asks for one beyond any memory.
             if (Contains(m, "Eigen"))
                 Set(f, "-r, -e",
                     "a rotation matrix file asks for more memory than a run may "
                     "take: are " +
                         Described(r, "-r") + " and " + Described(r, "-e") +
                         " rotation matrix files?");
             else if (Contains(m, "FLP Map"))
                 Set(f, "-m", Described(r, "-m") + " is too large for an FLP map");
             else
                 Set(f, "", "the run needs more memory than it may take here");
         }},
        {"Unable to find SP profile",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "RAMULEX_SP_PROFILE", "set RAMULEX_SP_PROFILE to the adapter's profile file");
         }},
        {"Error ",
         [](const RunFolder&, const std::string& m, Finding& f) {
             // Several messages share this short beginning, so the text decides: one that mentions
             // the profile is about its contents, and the rest are put down to the adapter
             // program's folder.
             if (Contains(m, "SP profile"))
                 Set(f, "RAMULEX_SP_PROFILE", "mend the line of the profile the message names");
             else
                 Set(f, "PMD",
                     "PMD must name the folder (ending in /) that holds tarvov.pmd, the "
                     "adapter program");
         }},
        {"ERROR: RAMULEX_THREADS",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "RAMULEX_THREADS",
                 "set RAMULEX_THREADS to the number of threads, or leave it unset for every core");
         }},
        {"ERROR: PMD",
         [](const RunFolder&, const std::string&, Finding& f) {
             Set(f, "PMD", "PMD must name the folder (ending in /) that holds tarvov.pmd");
         }},
    };
    return rules;
}

// Messages that name a file: the sequence reader and FioMgr.
bool AdviseFile(const RunFolder& r, const std::string& m, Finding& f) {
    std::string path;
    std::string advice;
    if (Contains(m, " elements requested from ") && Contains(m, "but the file holds")) {
        // The marker is 25 characters long, both blanks included, so start is the path's first
        // character. In "100 elements requested from vec/s1, but the file holds 80" the path runs
        // up to ", but" and is "vec/s1". A change to the marker needs the same change to this
        // number.
        const size_t start = m.find(" elements requested from ") + 25;
        path = m.substr(start, m.find(", but") - start);
        advice =
            " is shorter than the phone's clean (or unclean) sentence list: the lists of "
            "one phone must hold the same frames";
    } else if (Contains(m, " failed for ")) {
        path = PathAfter(m, " failed for ");
        advice = " cannot be read";
    } else {
        return false;
    }
    // The path in a message is all there is to go by, so the option is found by comparing it with
    // the settings. A path that fits none becomes the subject by itself.
    const std::string key = OptionOfPath(r, path);
    if (key == "-v")
        advice += ": a list names a sentence whose vector file is missing; check " +
                  Described(r, "-s") + " against the sentence files";
    // Each advice text begins with a blank because it continues the sentence that the path opens.
    Set(f, key.empty() ? path : key + " " + path, path + advice);
    return true;
}

}  // namespace

std::string Shown(const std::string& value) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up are not negative, which would
    // upset both the range test and the two hex digits. Quotes and backslashes are escaped too, so
    // a backslash in the value cannot be mistaken for an escape. A newline comes out as \x0A, and
    // a two-byte UTF-8 letter as two escapes.
    for (unsigned char c : value) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Origin(const OptionSetting& s) {
    switch (s.source) {
        case SettingSource::kTrainDat:
            return "train.dat line " + std::to_string(s.line);
        case SettingSource::kSpeakerStanza:
        case SettingSource::kScriptStanza:
            // Both stanza sources give the source's name and the file, without a line number. Only
            // train.dat has its line reported.
            return std::string(SettingSourceName(s.source)) + " " + s.stanza_file;
        case SettingSource::kDefault:
            break;
    }
    return "default";
}

std::string OptionOfPath(const RunFolder& folder, const std::string& path) {
    namespace fs = std::filesystem;
    // Normalizing makes "./vec//s1" and "vec/s1" equal. It works on the text alone, so links are
    // not followed and an absolute path does not match a relative setting.
    const fs::path p = fs::path(path).lexically_normal();
    // Options that name a single file come first and need the whole path to match. A map file
    // lying in the vector folder is thus reported as -m and not as -v.
    for (const char* key : {"-m", "-f", "-t", "-i", "-r", "-e"})
        if (fs::path(Value(folder, key)).lexically_normal() == p) return key;
    for (const char* key : {"-v", "-a", "-p", "-o", "-P", "-E", "-k", "-g"}) {
        // The added slash gives "vec" and "vec/" the same normal form, "vec/".
        const fs::path dir = fs::path(Value(folder, key) + "/").lexically_normal();
        // Appending an empty part puts the closing slash on the parent too, as path comparison
        // treats "vec" and "vec/" as different. Only files directly in the folder match, not those
        // in folders below it, and the first option in the list wins when two share a folder.
        if (p.parent_path() / "" == dir) return key;
    }
    return "";
}

void Advise(const RunFolder& folder, Finding& f) {
    // Advice given by the check that found the failure is kept, as it may know more than the
    // message tells.
    if (!f.advice.empty()) return;
    // Without a message only the return code is left to go by. Codes other than 5 and 1 pass on to
    // the table, where an empty text fits nothing, and the finding stays without advice.
    if (f.message.empty() && f.code == 5) {
        Set(f, "train.dat",
            "there is no train.dat in " + folder.dir +
                ": run in the run folder, where train.dat "
                "gives the run's options, one per line");
        return;
    }
    if (f.message.empty() && f.code == 1) {
        Set(f, "train.dat",
            "train.dat gives no argument, or a line beginning with -h, -? or ? asks for help: "
            "write the options one per line, such as -csynth");
        return;
    }
    for (const Rule& rule : Rules()) {
        if (!StartsWith(f.message, rule.prefix)) continue;
        // The message is passed by reference out of the same finding that is being filled, so a
        // rule may write the subject and advice but must leave the message alone.
        rule.advise(folder, f.message, f);
        return;
    }
    // The result is ignored: a message that nothing recognizes is no error here.
    AdviseFile(folder, f.message, f);
}
