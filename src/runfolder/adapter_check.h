// The adapter of a run with -w: the profile that RAMULEX_SP_PROFILE names,
// every line of it that cannot be read with its reason, and the adapter
// program file under PMD. The run itself only warns when the profile cannot
// be read and goes on on the main processor.
#pragma once

#include "runfolder/findings.h"

// used: whether the run would use the adapter (the labeler set-up kept -w).
AdapterCheck CheckAdapter(CheckReport& report, bool used);
