/*
 * Reads train.dat into a RunFolder through the program's own argument reader and parser, and notes
 * for every option its value and where that came from. ReadRunFolder enters the folder, reads the
 * lines as an argument vector and hands them to ReadParameters. A failure at any stage is stored
 * as the folder's quit, and how much else is filled in depends on how far the reading came.
 */
#include "runfolder/run_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "driver/argfile.h"
#include "runfolder/quiet_run.h"
#include "stanza/argmgr.h"

namespace {

void ListArguments(const ArgMgr& args, int argc, char** argv, const std::vector<int32_t>& lines,
                   RunFolder& folder) {
    // Element 0 is not an argument of the file; lines runs parallel to argv, so one index serves
    // both.
    for (int i = 1; i < argc; ++i) {
        ArgumentLine a{lines[i], argv[i], ""};
        // The file name is joined to the option: "-1abc" gives "abc", and a later -1 replaces an
        // earlier one.
        if (std::strncmp(argv[i], "-1", 2) == 0) folder.speaker_file = argv[i] + 2;
        if (std::strncmp(argv[i], "-2", 2) == 0) folder.script_file = argv[i] + 2;
        // An argument may be shorter than two characters, and strnlen keeps the copy within it;
        // such a key is never taken for an option.
        const std::string key(argv[i], strnlen(argv[i], 2));
        if (key == "-1" || key == "-2" || (key.size() == 2 && args.Declares(key.c_str())))
            a.option = key;
        folder.arguments.push_back(std::move(a));
    }
}

OptionSetting Setting(const ArgMgr& args, const OptionDeclaration& option,
                      const std::vector<int32_t>& lines) {
    OptionSetting s;
    // The help text begins with the option itself, so its first two characters are the key.
    s.key.assign(option.help, 2);
    s.help = option.help;
    if (option.label != nullptr) s.label = option.label;
    const ValueOrigin origin = args.Origin(s.key.c_str());
    switch (origin.source) {
        case ValueSource::kNone:
            s.source = SettingSource::kDefault;
            break;
        case ValueSource::kArgument:
            s.source = SettingSource::kTrainDat;
            // The origin gives a position in argv, which lines turns into a line of train.dat.
            s.line = lines[origin.argument];
            break;
        case ValueSource::kSpeakerStanza:
            s.source = SettingSource::kSpeakerStanza;
            s.stanza_file = args.speaker().path();
            break;
        case ValueSource::kScriptStanza:
            s.source = SettingSource::kScriptStanza;
            s.stanza_file = args.script().path();
            break;
    }
    if (const char* raw = args.Raw(s.key.c_str())) s.raw = raw;
    try {
        s.value = args.Get(s.key.c_str());
    } catch (const DeferredQuit&) {
        // An expansion too long for the run: shown as written.
        s.value = s.raw.value_or("NA");
    }
    return s;
}

void ReadParameters(int argc, char** argv, const std::vector<int32_t>& lines, RunFolder& folder) {
    // Needed for the settings as well as the parse: it makes a quit inside Get throw, so that
    // Setting can catch it.
    QuietRun quiet;
    ArgMgr args;
    args.set_quiet(true);
    try {
        Read_Parameters(args, argc, argv, folder.parameters);
    } catch (const ArgMgrEnd& end) {
        // Here the parse itself ended, so the arguments are listed but parsed stays false and no
        // options are filled in.
        folder.quit = RunQuit{end.status, end.message};
        ListArguments(args, argc, argv, lines, folder);
        return;
    } catch (const DeferredQuit& q) {
        folder.quit = RunQuit{std::abs(q.rc), q.message};
    }
    ListArguments(args, argc, argv, lines, folder);
    // A quit after the parse still leaves every value resolved.
    folder.parsed = true;
    for (const OptionDeclaration& option : Option_Declarations())
        folder.options.push_back(Setting(args, option, lines));
}

}  // namespace

const char* SettingSourceName(SettingSource source) {
    switch (source) {
        case SettingSource::kDefault:
            return "default";
        case SettingSource::kTrainDat:
            return "train.dat";
        case SettingSource::kSpeakerStanza:
            return "speaker stanza";
        case SettingSource::kScriptStanza:
            return "script stanza";
    }
    return "";
}

// The pointer leads into the options vector and holds only while that is unchanged. It is null for
// an unknown key, and for every key when the parse ended early.
const OptionSetting* RunFolder::option(const char* key) const {
    for (const OptionSetting& s : options)
        if (s.key == key) return &s;
    return nullptr;
}

WorkingDirectory::WorkingDirectory(const std::string& dir) {
    // With a null buffer getcwd allocates one of the right size, which is freed once copied.
    if (char* here = ::getcwd(nullptr, 0)) {
        previous_ = here;
        std::free(here);
    }
    // If the present directory is unknown there would be no way back, so the folder is not
    // entered.
    entered_ = !previous_.empty() && ::chdir(dir.c_str()) == 0;
}

WorkingDirectory::~WorkingDirectory() {
    // A destructor cannot report the failure, and going on would resolve relative paths in the
    // wrong folder.
    if (entered_ && ::chdir(previous_.c_str()) != 0) std::abort();
}

RunFolder ReadRunFolder(const std::string& dir) {
    RunFolder folder;
    folder.dir = dir;
    WorkingDirectory inside(dir);
    if (!inside.entered()) {
        folder.quit = RunQuit{5, ""};
        return folder;
    }
    int argc = 0;
    char** argv = nullptr;
    std::vector<int32_t> lines;
    const int rc = Read_Argument_File(argc, argv, "train.dat", &lines);
    if (rc != 0) {
        folder.quit = RunQuit{rc, ""};
        return folder;
    }
    ReadParameters(argc, argv, lines, folder);
    // Released only after ReadParameters, which reads argv to its end; the listed arguments are
    // copies.
    Release_Arguments(argc, argv);
    return folder;
}
