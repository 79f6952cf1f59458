// Whole runs of the built program beside a second program (for example a
// build of the previous commit) on the same corpus, and the share of a run
// spent before the iterations.
#pragma once

#include <string>

// On one thread, for -M D-D and -M D-G on the whole-run corpus: the built
// program (its best kernel form) and other in turns, the fastest of each,
// and their ratio. Without other, only the built program's figures.
void CompareWholeRuns(const std::string& built, const std::string& other, double budget);
