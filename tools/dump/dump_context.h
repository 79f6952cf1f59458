// Where a file stands: the run folder it belongs to (the folder of its
// train.dat: the file's own folder or the one above it), the option or file
// set of that run that names it, and what the run tells of its contents
// (phones, distids, bands, sentences, the covariance rows). Without a run
// folder every such value is unknown (0) and the kind must be given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump_kind.h"
#include "runfolder/run_folder.h"

struct DumpContext {
    std::string shown;  // the file as it was named, for messages
    // The program's readers run in base with the file named by path, relative
    // to base (the run folder, or the file's own folder): the managers hold
    // paths of at most 79 characters.
    std::string base;
    std::string path;
    std::optional<RunFolder> folder;  // the run folder, when its options resolve

    // The kinds of the options and file sets of the run that name the file.
    std::vector<DumpKind> named_as;
    int32_t member = 0;  // the number of the set member the file is; 0: none

    // From the run (0: not known).
    int32_t phones = 0;
    int32_t distids = 0;
    int32_t bands = 0;
    int32_t sentences = 0;
    int32_t max_clusters = 0;
    int32_t covariance_entries = 0;  // 50 diagonal, 1275 full, -1 Euclidean output
    std::string means_path;          // the same phone's means member, relative to base

    // The one kind the run gives the file, or none.
    std::optional<DumpKind> kind() const;
};

// The context of file (a path from the working directory). A run folder
// whose train.dat does not resolve counts as none.
DumpContext FindContext(const std::string& file);

// The run folder dir on its own (for --rotated and train.dat), or throws a
// DumpError naming why the run cannot read it.
DumpContext RunFolderContext(const std::string& dir);

// The member path of phone in the file set of option key ("-k"), relative
// to the run folder.
std::string MemberPath(const RunFolder& folder, const char* key, int32_t phone);
