// The run report (run_report.h) as text for a reader, or as one JSON
// document with the same content for scripts.
#pragma once

#include <string>

#include "run_report.h"

std::string FormatReportText(const RunReport& report);
std::string FormatReportJson(const RunReport& report);

// The whole of ramulex-report: reports on the run in dir (log: the training
// log to read instead of the run's own; empty for that), puts the report
// (JSON with json) into out and returns the exit status.
int RunReportTool(const std::string& dir, const std::string& log, bool json, std::string& out);
