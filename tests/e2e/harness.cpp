#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// The two ends of the channel for a standard error that is not a file: the
// parent reads from the first, the program writes to the second.
bool OpenErrorChannel(ErrorStream stream, int& read_end, int& write_end) {
    if (stream == ErrorStream::kPipe) {
        int ends[2];
        if (pipe(ends) != 0) return false;
        read_end = ends[0];
        write_end = ends[1];
        return true;
    }
    read_end = posix_openpt(O_RDWR | O_NOCTTY);
    if (read_end < 0 || grantpt(read_end) != 0 || unlockpt(read_end) != 0) return false;
    const char* name = ptsname(read_end);
    write_end = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
    return write_end >= 0;
}

// Everything written to read_end until every writer is gone (a terminal
// whose last writer has ended reads as EIO).
std::string ReadUntilClosed(int read_end) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(read_end, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

}  // namespace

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

    int read_end = -1;
    int write_end = -1;
    RunResult result;
    if (error_stream_ != ErrorStream::kFile &&
        !OpenErrorChannel(error_stream_, read_end, write_end))
        return result;

    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err =
            write_end >= 0 ? write_end : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir_.path().c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        if (read_end >= 0) close(read_end);
        std::string program = path;
        std::vector<std::string> texts = args;
        std::vector<char*> argv{program.data()};
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (write_end >= 0) {
        close(write_end);
        result.err = ReadUntilClosed(read_end);
        close(read_end);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.out = ReadFileText(out_path);
    if (write_end < 0) result.err = ReadFileText(err_path);
    return result;
}
