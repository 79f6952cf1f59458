#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef RAMULEX_BIN
#error "RAMULEX_BIN must name the built program"
#endif

ProgramRun::ProgramRun() {
    for (const char* name : {"PATH", "HOME"})
        if (const char* value = std::getenv(name)) env_[name] = value;
}

void ProgramRun::Write(const std::string& name, const std::string& content) const {
    std::filesystem::path file(path(name));
    std::filesystem::create_directories(file.parent_path());
    WriteFileText(file.string(), content);
}

RunResult ProgramRun::Run(const std::vector<std::string>& arguments) const {
    std::string out_path = capture_.file("stdout");
    std::string err_path = capture_.file("stderr");
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        char program[] = RAMULEX_BIN;
        std::vector<char*> argv{program};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (!shell_.empty()) {
            std::string script = shell_ + "\nexec \"$0\" \"$@\"";
            char shell[] = "/bin/sh";
            char option[] = "-c";
            std::vector<char*> shell_argv{shell, option, script.data()};
            shell_argv.insert(shell_argv.end(), argv.begin(), argv.end());
            execve(shell, shell_argv.data(), envp.data());
            _exit(127);
        }
        execve(program, argv.data(), envp.data());
        _exit(127);
    }
    RunResult result;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.out = ReadFileText(out_path);
    result.err = ReadFileText(err_path);
    return result;
}
