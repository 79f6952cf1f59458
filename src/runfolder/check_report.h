// The report of a check (dry_run.h): as text for a reader, or as one JSON
// document with the same content, and the exit status it gives.
#pragma once

#include <string>

#include "runfolder/findings.h"

std::string FormatCheckText(const CheckReport& report, bool strict);
std::string FormatCheckJson(const CheckReport& report, bool strict);

// The whole of ramulex-check: checks dir, puts the report (JSON with json)
// into out and returns the exit status.
int RunCheck(const std::string& dir, bool json, bool strict, std::string& out);
