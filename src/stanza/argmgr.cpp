/*
 * Collects option values in two steps: options are registered, then Parse fills one value slot per
 * option, and Get, Raw and Origin look the slot up by its two-character key. The help, label,
 * value and origin arrays run in parallel and share one index. Parse stores only pointers, and "$"
 * references are resolved each time Get is called, so an option may refer to one registered after
 * it. Register must come before Parse, since a slot added later starts without a value.
 */
#include "stanza/argmgr.h"

#include <fcntl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/sysmgr.h"

const char kArgMgrBanner[] =
    "Ramulex: Prune f-l-p trees then tarvo\n"
    "  Prunes each phone's decision tree and refines its Gaussian prototypes.\n"
    "  Options come from train.dat, one per line; -1<file> and -2<file> name\n"
    "  the speaker and script stanza files that supply their defaults.\n"
    "\n";

namespace {

constexpr const char* kNA = "NA";

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

ArgMgr::ArgMgr(Logfile& log) : log_(&log), speaker_(log), script_(log) {}

void ArgMgr::Register(const char* help, const char* label) {
    if (count_ >= kMaxOptions) {
        char message[128];
        std::snprintf(message, sizeof message, "ERROR: ArgMgr can hold at most %d options",
                      kMaxOptions);
        SysMgr_Quit(7, message);
    }
    help_[count_] = help;
    labels_[count_] = label;
    values_[count_] = nullptr;
    ++count_;
}

bool ArgMgr::AsksForHelp(const char* argument) {
    return StartsWith(argument, "-h") || StartsWith(argument, "-?") || argument[0] == '?';
}

void ArgMgr::Say(const std::string& text) const {
    if (!quiet_) std::fputs(text.c_str(), stdout);
}

void ArgMgr::End(int status, const std::string& message) const {
    // The throw unwinds to the caller, so a tool survives a failed parse; std::exit ends the
    // process without destroying local objects.
    if (quiet_) throw ArgMgrEnd{status, message};
    std::exit(status);
}

void ArgMgr::Fail(const std::string& message) const {
    Say(message + "\n");
    // A quiet parse leaves no trace in the log, so the message reaches the caller only through
    // ArgMgrEnd.
    if (!quiet_) {
        log_->severe("%s", message.c_str());
        log_->flush();
    }
    End(100, message);
}

void ArgMgr::OpenStanzaFile(Stanza& file, const char* path, const char* role) const {
    // role is "Speaker" or "Script"; the messages name it in lower case.
    std::string lower(role);
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    Say(std::string("Using ") + path + " as " + role + " Stanza\n");
    if (file.open(path, O_RDONLY) == 0) return;
    Fail("ERROR: Unable to open " + lower + " stanza file " + path);
}

void ArgMgr::Parse(int argc, char** argv) {
    argc_ = argc;
    argv_ = argv;

    // An empty argument list counts as a help request. The whole list is scanned before any stanza
    // file is opened, so "-h" in last place still wins, and an option with the key "-h" could
    // never receive a value from the list.
    bool help = argc <= 1;
    for (int i = 1; i < argc && !help; ++i) help = AsksForHelp(argv[i]);
    if (help) {
        Say("\n");
        Say(kArgMgrBanner);
        End(1, "");
    }
    Say(kArgMgrBanner);

    // The files must be open before the option loop below, which takes defaults from them. The
    // path follows the digit directly: "-1a.stz" opens "a.stz".
    for (int i = 1; i < argc; ++i) {
        if (StartsWith(argv[i], "-1")) OpenStanzaFile(speaker_, argv[i] + 2, "Speaker");
        if (StartsWith(argv[i], "-2")) OpenStanzaFile(script_, argv[i] + 2, "Script");
    }

    for (int k = 0; k < count_; ++k) {
        if (help_[k][0] == '-' && std::isdigit(static_cast<unsigned char>(help_[k][1])))
            Fail("ERROR: Cannot use a digit as parameter, reserved for stanzas");
        for (int i = 1; i < argc; ++i) {
            // There is no break after a match, so with "-n3 -n5" the second argument overwrites
            // the first and the value is "5". A bare "-n" gives an empty string rather than null,
            // which still keeps the stanza defaults out.
            if (std::strncmp(argv[i], help_[k], 2) != 0) continue;
            values_[k] = argv[i] + 2;
            origins_[k] = {ValueSource::kArgument, i};
        }
        if (values_[k] == nullptr && labels_[k] != nullptr) {
            values_[k] = speaker_.Get("Speaker", labels_[k]);
            if (values_[k] != nullptr) {
                origins_[k] = {ValueSource::kSpeakerStanza, 0};
            } else {
                values_[k] = script_.Get("Script", labels_[k]);
                if (values_[k] != nullptr) origins_[k] = {ValueSource::kScriptStanza, 0};
            }
        }
    }
}

ValueOrigin ArgMgr::Origin(const char* key) const {
    const int k = Find(key);
    return k >= 0 ? origins_[k] : ValueOrigin{};
}

const char* ArgMgr::Raw(const char* key) const {
    const int k = Find(key);
    return k >= 0 ? values_[k] : nullptr;
}

int ArgMgr::Find(const char* key) const {
    // When two options share a key, the one registered first is found.
    for (int k = 0; k < count_; ++k)
        if (std::strncmp(help_[k], key, 2) == 0) return k;
    return -1;
}

std::string ArgMgr::KeyName(const char* key) {
    return std::string(key, strnlen(key, 2));
}

std::string ArgMgr::Get(const char* key) const {
    int k = Find(key);
    // An unknown key, an option without a value and a literal "NA" all read the same here; Origin
    // tells the last two apart. A value without "$" skips Expand, so the kMaxExpansion limit does
    // not apply to it.
    const char* value = k >= 0 && values_[k] != nullptr ? values_[k] : kNA;
    if (std::strcmp(value, kNA) == 0 || std::strchr(value, '$') == nullptr) return value;
    return Expand(key, value);
}

// Left to right: "$" and a name of letters, digits and "_" (at least two
// letters or digits) is an environment variable; otherwise the one character
// after "$" is an option letter; anything else is copied.
std::string ArgMgr::Expand(const char* key, const char* value) const {
    // Inserted text is not scanned again, so options that refer to each other cannot loop. With
    // "-n7" given, "a$n.b" becomes "a7.b".
    std::string out;
    for (const char* p = value; *p != '\0';) {
        if (*p != '$' || p[1] == '\0') {
            out += *p++;
            continue;
        }
        // "$n_x" is option n followed by "_x", because the second character is not a letter or
        // digit. "$nx" is tried as the variable nx first; if that is unset, control falls through
        // and it reads as option n followed by "x".
        if (IsAlnum(p[1]) && IsAlnum(p[2])) {
            const char* name_end = p + 1;
            while (IsNameChar(*name_end)) ++name_end;
            std::string name(p + 1, name_end);
            if (const char* env = std::getenv(name.c_str())) {
                out += env;
                p = name_end;
                continue;
            }
        }
        char option[3] = {'-', p[1], '\0'};
        int k = Find(option);
        if (k >= 0) {
            out += values_[k] != nullptr ? values_[k] : kNA;
        } else {
            // An unregistered letter keeps its "$", so such text passes through unchanged.
            out += '$';
            out += p[1];
        }
        p += 2;
    }
    // The check is on the finished text: 99 characters pass, 100 end the run.
    if (out.size() > kMaxExpansion) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "ERROR: Value of %s expands to %zu characters, at most %zu are allowed",
                      KeyName(key).c_str(), out.size(), kMaxExpansion);
        SysMgr_Quit(2, message);
    }
    return out;
}
