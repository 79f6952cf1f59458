// A run folder as the program would read it: DIR/train.dat through the
// program's own argument file, option and parameter code (Read_Argument_File,
// ArgMgr, Read_Parameters), without the banner, without ending the process
// and without opening a log or touching "error.log". Nothing in the folder is
// written.
//
// Gives the resolved run parameters; every option's value with where it came
// from (a train.dat line, the speaker or script stanza, or the default);
// and, when the run would end while reading its parameters, its return code
// and message.
//
// Option values and stanza file paths are relative to the folder, as they
// are for a run there: ReadRunFolder makes DIR the working directory while it
// reads and then goes back, so it must not run while another thread relies
// on the working directory.
//
//   const RunFolder run = ReadRunFolder("/data/run1");
//   if (run.quit) { /* run.quit->code, run.quit->message */ }
//   run.parameters.mean_path.c_str();  // "means", relative to the folder
//   for (const OptionSetting& s : run.options)
//       /* s.key, s.value, SettingSourceName(s.source), s.line */;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/parameters.h"

enum class SettingSource {
    kDefault,        // not given: the value is "NA" (numbers convert it to 0)
    kTrainDat,       // a line of train.dat
    kSpeakerStanza,  // stanza "Speaker" of the "-1" file
    kScriptStanza,   // stanza "Script" of the "-2" file
};
// "default", "train.dat", "speaker stanza" or "script stanza".
const char* SettingSourceName(SettingSource source);

struct OptionSetting {
    std::string key;    // "-c"
    std::string help;   // "-c Corpus Identifier"
    std::string label;  // its stanza key; empty for the options without one
    SettingSource source = SettingSource::kDefault;
    int32_t line = 0;                // the train.dat line, for kTrainDat
    std::string stanza_file;         // the stanza file's path, for the stanza sources
    std::optional<std::string> raw;  // as written, before "$" expansion; none when absent
    std::string value;               // as the run fetches it: "$" expanded, "NA" when absent
};

// How the run ends.
struct RunQuit {
    int code = 0;
    // The run's message; empty where the run shows none (5: no train.dat,
    // 1: the help request or no argument).
    std::string message;
};

struct ArgumentLine {
    int32_t line = 0;    // from 1
    std::string text;    // the argument, as the run takes it
    std::string option;  // the key it gives a value ("-c"), "-1" or "-2" for a
                         // stanza file; empty when the run ignores it
};

struct RunFolder {
    std::string dir;
    // The arguments read from train.dat, in order (the program name left out).
    std::vector<ArgumentLine> arguments;
    // The stanza files that "-1" and "-2" name; empty when none.
    std::string speaker_file;
    std::string script_file;
    // True when the options were resolved: the parse ended neither on the
    // help request nor on a stanza file.
    bool parsed = false;
    // The 24 options in declaration order, once parsed.
    std::vector<OptionSetting> options;
    // Where the run ends while it reads train.dat and its parameters, or none.
    std::optional<RunQuit> quit;
    // Fetched, converted and checked; complete when there is no quit.
    RunParameters parameters;

    // The option of key ("-c"), or none.
    const OptionSetting* option(const char* key) const;
};

// Reads DIR/train.dat as a run in DIR would. A folder that cannot be
// entered reads as one without train.dat (code 5).
RunFolder ReadRunFolder(const std::string& dir);

// Makes dir the working directory while it lives, and goes back. entered()
// is false when dir cannot be entered (the directory then stays).
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    bool entered() const { return entered_; }

  private:
    std::string previous_;
    bool entered_ = false;
};
