// A command run through /bin/sh as a test runs a tool: its exit status (-1
// when it did not exit), and what it wrote to standard output and error.
#pragma once

#include <string>

struct ShellResult {
    int status = -1;
    std::string out;
    std::string err;  // empty when merged into out
};

// Runs command and captures its output; with merge, standard error goes
// into out with standard output.
ShellResult RunShell(const std::string& command, bool merge = false);
// Runs command with its output left where it goes; its exit status.
int ShellStatus(const std::string& command);
