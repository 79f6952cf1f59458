// What to do about a failure of the run: from the run's own message, the
// option or file it concerns and a line of advice in the terms of the run
// folder's settings.
#pragma once

#include <string>

#include "runfolder/findings.h"

// Fills the subject and advice of a failure that has none.
void Advise(const RunFolder& folder, Finding& failure);

// The option whose value names path, or whose folder holds it ("-o"); empty
// when none does.
std::string OptionOfPath(const RunFolder& folder, const std::string& path);

// A value as the user can see it: quoted, with a carriage return, a tab or
// another control character written as \r, \t or \xNN.
std::string Shown(const std::string& value);

// Where an option's value came from: "train.dat line 7", "speaker stanza
// speaker.stz", "default".
std::string Origin(const OptionSetting& setting);
