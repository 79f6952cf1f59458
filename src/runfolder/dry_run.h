// The dry run of a run folder: its train.dat (run_folder.h), then every
// input the run would read, in the order the run reads them, through the
// program's own phases and checks on objects of its own: the phone
// inventory, the file sets, the rotations, the FLP map, the priors, the
// forest, and phone by phone the prior, the tree, the clean and unclean
// lists and every frame's vector file, alignment, leaf and place in its file.
// No vector is rotated and nothing is shown or written: every quit of the
// run becomes a failure of the report, with the run's message and code.
// With -w, the adapter's profile and program file are checked too.
//
// A failure of the preparation ends the dry run as it ends the run; a
// failure of one phone ends that phone's checks, and the next phones are
// checked all the same, so that every phone's first problem is found.
#pragma once

#include <string>

#include "runfolder/findings.h"

CheckReport CheckRunFolder(const std::string& dir);
