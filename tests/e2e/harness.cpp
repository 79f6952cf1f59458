/*
 * Turns arguments, environment and stream settings into one child process and collects its status
 * and text. Every run of the program or of ramulex-check passes through Launch, which spawns it
 * or, under a file size limit, forks, and leaves the pipe or terminal end still to be read in a
 * mutable member. Finish drains that end, reaps the child and then reads the captured files. These
 * members and files hold one run, so a started run must be finished before the same object
 * launches another. A failed launch is a pid of -1, which Finish reports as status -1.
 */
#include "harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <vector>

#if !defined(RAMULEX_BIN) || !defined(RAMULEX_CHECK)
#error "RAMULEX_BIN and RAMULEX_CHECK must name the built program and ramulex-check"
#endif

ProgramRun::ProgramRun() {
    // A variable that the test process lacks stays unset for the program too, rather than becoming
    // empty.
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
    // O_NOCTTY, here and on the other end, keeps the new terminal from becoming the test process's
    // controlling terminal.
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
            // A signal can interrupt the read before any byte arrives; taking that for the end
            // would cut the text short.
            continue;
        } else {
            return text;
        }
    }
}

}  // namespace

RunResult ProgramRun::Run(const std::vector<std::string>& arguments) const {
    return Finish(Start(arguments));
}

RunResult ProgramRun::Check(const std::vector<std::string>& arguments) const {
    return Finish(Launch(RAMULEX_CHECK, arguments));
}

pid_t ProgramRun::Start(const std::vector<std::string>& arguments) const {
    return Launch(program_.empty() ? RAMULEX_BIN : program_, arguments);
}

pid_t ProgramRun::Launch(std::string program, const std::vector<std::string>& arguments) const {
    std::string out_path = capture_.file("stdout");
    std::string err_path = capture_.file("stderr");
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken in a second pass, once env_text has stopped growing: a reallocation can
    // move the characters of short strings and leave earlier pointers dangling.
    for (std::string& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> args{program.data()};
    for (const std::string& argument : arguments)
        args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    // With shell commands, /bin/sh runs them and then execs the program.
    std::string script = shell_ + "\nexec \"$0\" \"$@\"";
    char shell[] = "/bin/sh";
    char option[] = "-c";
    // The shell takes the word after the script as $0 and the rest as "$@", so the argument list
    // becomes /bin/sh, -c, script, program, arguments. The exec in the script keeps the process
    // id: the pid returned is the program's own, and a SIGKILL sent to it hits the program.
    if (!shell_.empty()) args.insert(args.begin(), {shell, option, script.data()});
    const char* exec_path = shell_.empty() ? program.c_str() : shell;
    // Taken after the insertion above, which may move the array.
    char** argv = args.data();
    if (!size_limit_) {
        // Spawned, not forked: a copy of a large test process (a sanitizer
        // build's above all) would cost more than the run.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int read_end = -1;
        int write_end = -1;
        if (error_stream_ == ErrorStream::kFile) {
            posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else {
            if (!OpenErrorChannel(error_stream_, read_end, write_end)) return -1;
            // Actions run in the order they are added, so descriptor 2 has to become a copy of
            // write_end before write_end is closed.
            posix_spawn_file_actions_adddup2(&actions, write_end, 2);
            posix_spawn_file_actions_addclose(&actions, read_end);
            posix_spawn_file_actions_addclose(&actions, write_end);
        }
        // The executable is looked up after this step, so a relative program path would be
        // resolved in the run directory.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
        pid_t pid = -1;
        if (posix_spawn(&pid, exec_path, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // As long as the parent held its own write end, ReadUntilClosed would never see the last
        // writer go.
        if (write_end >= 0) {
            close(write_end);
            error_channel_ = read_end;
        }
        return pid;
    }
    // posix_spawn has no attribute for resource limits, so the limit is set in a forked child
    // between fork and execve.
    int console[2] = {-1, -1};
    if (pipe(console) != 0) return -1;

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.path().c_str()) != 0) _exit(127);
        dup2(console[1], 1);
        dup2(console[1], 2);
        close(console[0]);
        const rlimit limit{static_cast<rlim_t>(*size_limit_), static_cast<rlim_t>(*size_limit_)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        execve(exec_path, argv, envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    close(console[1]);
    console_pipe_ = console[0];
    return pid;
}

RunResult ProgramRun::Finish(pid_t pid, bool kill_first) const {
    RunResult result;
    // The check on pid matters: kill with -1 would signal every process the user may signal.
    if (pid > 0 && kill_first) kill(pid, SIGKILL);
    std::string console;
    // Both channels are drained before waitpid: a program that fills a pipe blocks in its write
    // and would never exit while the parent waited.
    if (console_pipe_ >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(console_pipe_, buffer, sizeof buffer)) > 0;)
            console.append(buffer, static_cast<size_t>(n));
        close(console_pipe_);
        console_pipe_ = -1;
    }
    std::string error_text;
    if (error_channel_ >= 0) {
        error_text = ReadUntilClosed(error_channel_);
        close(error_channel_);
        error_channel_ = -1;
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    // Both streams shared one pipe here, so out holds them together and err stays empty.
    if (size_limit_) {
        result.out = console;
        return result;
    }
    result.out = ReadFileText(capture_.file("stdout"));
    result.err = error_stream_ == ErrorStream::kFile ? ReadFileText(capture_.file("stderr"))
                                                      : error_text;
    return result;
}
