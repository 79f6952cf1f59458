// What every tool shares on its command line: CLI11 with --help and
// --version, and one way to parse and end on a usage error.
#pragma once

#include <CLI/CLI.hpp>

// Gives app (constructed by the tool as CLI::App app{description, name})
// the --version flag with the project's version.
void PrepareToolApp(CLI::App& app);

// Parses the command line into app; --version must be its only argument. On
// --help, --version or a usage error prints what CLI11 prints, sets code (0
// for help and version, 2 for a usage error) and returns false; true when
// the tool should go on.
bool ParseToolArgs(CLI::App& app, int argc, char** argv, int& code);
