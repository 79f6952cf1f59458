// The program's command line. Every option comes from train.dat, so the
// command line is ignored, except a lone "--help" or "--version", which are
// answered on standard output without reading train.dat.
#pragma once

// The usage text that "--help" prints.
extern const char kProgramUsage[];

// Returns true and sets code (0) when the command line is a lone "--help"
// or "--version" and its answer has been printed; false when the run goes on.
bool AnswerCommandLine(int argc, const char* const* argv, int& code);
