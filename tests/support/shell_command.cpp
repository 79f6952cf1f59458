/*
 * Runs shell commands and turns the raw wait status into an exit code, with output captured
 * through files in a TempDir that goes when RunShell returns.
 */
#include "shell_command.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tempdir.h"

ShellResult RunShell(const std::string& command, bool merge) {
    TempDir capture;
    // The merge text has to follow the redirection of standard output: 2>&1 copies wherever
    // standard output points at that moment.
    const std::string err = merge ? std::string(" 2>&1") : " 2>" + capture.file("err");
    const int raw = std::system((command + " >" + capture.file("out") + err).c_str());
    ShellResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFileText(capture.file("out"));
    if (!merge) result.err = ReadFileText(capture.file("err"));
    return result;
}

int ShellStatus(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
