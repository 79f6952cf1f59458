// Warnings about train.dat and the stanza files: a byte-order mark, values
// that end in a carriage return or a blank, lines that are no option,
// options given twice, stanza files that hold binary data or look swapped,
// stanza tags that no option reads.
#pragma once

#include "runfolder/findings.h"

void CheckSettings(CheckReport& report);
