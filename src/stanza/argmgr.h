// ArgMgr: turns the run's argument list into option values. Options are
// registered with a help text whose first two characters ("-" and a letter)
// are the option's key on the argument list, and an optional label under
// which the speaker stanza file ("-1<path>", stanza "Speaker") and then the
// script stanza file ("-2<path>", stanza "Script") may supply a default. The
// argument list beats both files; of two arguments for one key the later
// wins. Values may refer to environment variables and other options with
// "$". ArgMgr prints the banner and handles the help request.
//
// A local object of the parameter step: values refer into the argument list
// and the stanza images, so Get copies them out before ArgMgr goes.
//
// A quiet ArgMgr (set_quiet) prints nothing and writes nothing into the log
// or "error.log"; where a parse would end the process it throws ArgMgrEnd.
// Tools use it to see what a run would make of its argument list.
#pragma once

#include <cstddef>
#include <string>

#include "stanza/stanza.h"
#include "system/fixed_text.h"
#include "system/logfile.h"

// The product banner, printed at every parse and for the help request.
extern const char kArgMgrBanner[];

// How a quiet parse ends where a parse ends the process: the exit status and
// the message shown (empty for the help request).
struct ArgMgrEnd {
    int status = 0;
    std::string message;
};

// Where an option's value came from.
enum class ValueSource {
    kNone,           // not given: the value is "NA"
    kArgument,       // the argument list
    kSpeakerStanza,  // stanza "Speaker" of the "-1" file
    kScriptStanza,   // stanza "Script" of the "-2" file
};
struct ValueOrigin {
    ValueSource source = ValueSource::kNone;
    int argument = 0;  // the argument's index, for kArgument
};

class ArgMgr {
  public:
    static constexpr int kMaxOptions = 50;
    // The longest text a "$" expansion may make.
    static constexpr size_t kMaxExpansion = 99;

    explicit ArgMgr(Logfile& log = TrainingLogger());
    ArgMgr(const ArgMgr&) = delete;
    ArgMgr& operator=(const ArgMgr&) = delete;
    // Members go in reverse order: the script stanza file closes first.
    ~ArgMgr() = default;

    // Appends an option; label none means no stanza default. More than
    // kMaxOptions options end the run with code 7.
    void Register(const char* help, const char* label);
    // Help request (status 1), banner, stanza files (status 100 when one
    // cannot be opened), then every option's value (status 100 for an option
    // whose letter is a digit).
    void Parse(int argc, char** argv);
    // The option's value with "$" references expanded, "NA" when it has none
    // or no option has the key. An expansion longer than kMaxExpansion ends
    // the run with code 2.
    std::string Get(const char* key) const;
    // The same into a fixed-capacity field; a value that does not fit ends
    // the run with code 2.
    template <size_t N>
    void Get(const char* key, FixedText<N>& destination) const {
        destination.AssignOption(Get(key).c_str(), KeyName(key).c_str());
    }

    // An argument beginning with "-h", "-?" or "?" asks for help.
    static bool AsksForHelp(const char* argument);
    // Whether an option is registered under the key's first two characters:
    // an argument that begins with them gives that option its value.
    bool Declares(const char* key) const { return Find(key) >= 0; }
    // Where the option's value came from, after Parse.
    ValueOrigin Origin(const char* key) const;
    // The option's value as given, before "$" expansion; none when absent.
    const char* Raw(const char* key) const;

    const Stanza& speaker() const { return speaker_; }
    const Stanza& script() const { return script_; }
    void set_quiet(bool quiet) { quiet_ = quiet; }

  private:
    static std::string KeyName(const char* key);
    int Find(const char* key) const;
    void OpenStanzaFile(Stanza& file, const char* path, const char* role) const;
    std::string Expand(const char* key, const char* value) const;
    void Say(const std::string& text) const;
    // The console line, the "error.log" entry, and the end with status 100.
    [[noreturn]] void Fail(const std::string& message) const;
    [[noreturn]] void End(int status, const std::string& message) const;

    Logfile* log_;
    int argc_ = 0;
    char** argv_ = nullptr;
    int count_ = 0;
    const char* help_[kMaxOptions] = {};
    const char* labels_[kMaxOptions] = {};
    const char* values_[kMaxOptions] = {};
    ValueOrigin origins_[kMaxOptions] = {};
    bool quiet_ = false;
    Stanza speaker_;
    Stanza script_;
};
