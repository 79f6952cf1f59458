#include "harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#if !defined(RAMULEX_BIN) || !defined(RAMULEX_CHECK)
#error "RAMULEX_BIN and RAMULEX_CHECK must name the built program and ramulex-check"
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

RunResult ProgramRun::Run() const {
    return Exec(RAMULEX_BIN, {});
}

RunResult ProgramRun::Check(const std::vector<std::string>& args) const {
    return Exec(RAMULEX_CHECK, args);
}

RunResult ProgramRun::Exec(const char* path, const std::vector<std::string>& args) const {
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
        std::string program = path;
        std::vector<std::string> texts = args;
        std::vector<char*> argv{program.data()};
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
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
