/*
 * Checks the file manager against real files in a temporary working directory: reading, seeking,
 * both ways of writing, size queries, trace output and the failures that end a run. Most fatal
 * paths go through ExpectQuit, which yields the exit code and message without ending the process.
 * Permission failures need a child process, since root passes permission checks; it sends its
 * result back through a pipe. The tables show the code depending on the open method as well as on
 * the error.
 */
#include "system/fiomgr.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>

#include "quit_trap.h"
#include "system/trace.h"
#include "tempdir.h"

namespace {

template <class F>
QuitCalled ExpectQuit(F&& f) {
    auto quit = CatchQuit(std::forward<F>(f));
    EXPECT_TRUE(quit.has_value());
    // Without a quit the test carries on with code -1, which no case expects, so the later
    // comparisons fail too instead of reading an empty optional.
    return quit.value_or(QuitCalled{-1, ""});
}

class FioMgrTest : public ::testing::Test {
  protected:
    // The tests use relative names, so the directory is entered before each body and removed after
    // it.
    TempDir dir_{true};
};

TEST_F(FioMgrTest, ReadSkipAndEndOfFile) {
    WriteFileText("data.bin", "0123456789");
    FioMgr fio;
    fio.Fio_Open("data.bin", "read", 1, FioMgr::kDescriptorMethod);
    EXPECT_EQ(fio.size(), 10);
    char buffer[8] = {};
    EXPECT_EQ(fio.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    // Three bytes were read, so skipping 4 leads to offset 7, and the next read finds only "789"
    // although it asks for 8.
    fio.Skip(4);
    EXPECT_EQ(fio.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end of the file a read returns 0 and does not quit.
    EXPECT_EQ(fio.Read(buffer, 8), 0);
    // A negative skip goes backwards: from offset 10 to the start.
    fio.Skip(-10);
    EXPECT_EQ(fio.Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '0');
    fio.Close();
    // Closing twice must do no harm; descriptor and method then have their closed values.
    fio.Close();
    EXPECT_EQ(fio.descriptor(), -1);
    EXPECT_EQ(fio.method(), FioMgr::kDescriptorMethod);
}

TEST_F(FioMgrTest, BothWriteMethodsWriteTheBytes) {
    for (int method : {FioMgr::kDescriptorMethod, FioMgr::kHandleMethod}) {
        // The old contents are longer than the new ones, so a file that was not truncated would
        // show a leftover tail.
        WriteFileText("out.bin", "old contents that are longer");
        FioMgr fio;
        fio.Fio_Open("out.bin", "write", 1, method);
        EXPECT_EQ(fio.size(), 0);
        EXPECT_EQ(fio.Write("abc", 3), 3);
        EXPECT_EQ(fio.Write("de", 2), 2);
        fio.Close();
        // Close puts the method back to the descriptor one, whichever was used to open.
        EXPECT_EQ(fio.method(), FioMgr::kDescriptorMethod);
        EXPECT_EQ(ReadFileText("out.bin"), "abcde") << method;
    }
}

TEST_F(FioMgrTest, QueryMeasuresWithoutOpening) {
    WriteFileText("ten.bin", "0123456789");
    FioMgr fio;
    fio.Query("ten.bin");
    EXPECT_EQ(fio.size(), 10);
    EXPECT_STREQ(fio.path(), "ten.bin");
    // A missing file gives size 0 instead of a quit, and the 10 of the earlier query must not
    // remain.
    fio.Query("missing.bin");
    EXPECT_EQ(fio.size(), 0);
    EXPECT_EQ(fio.descriptor(), -1);
}

TEST_F(FioMgrTest, OpenFailures) {
    WriteFileText("plain", "x");
    std::filesystem::create_directory("folder");
    // In the table, failures with method 1 end with code 5 and those with method 0 with 12. Errno
    // 20 is ENOTDIR on Linux: "plain" is a file, so nothing can lie below it.
    struct Case {
        const char* path;
        const char* mode;
        int method;
        int code;
        const char* suffix;
    } cases[] = {
        {"missing.bin", "read", 1, 5, " - path/file not found"},
        {"plain", "append", 1, 5, " - invalid access flag given"},
        {"plain/sub.bin", "read", 1, 5, " - errno=20"},
        // A directory is no data file, whichever way it is opened.
        {"folder", "read", 1, 5, " - file access violation"},
        {"folder", "write", 1, 5, " - file access violation"},
        {"folder", "write", 0, 12, " - file access violation"},
        // Creating a file: a missing name is a missing directory.
        {"nodir/out.bin", "write", 0, 12, " - path not found"},
        {"plain/out.bin", "write", 0, 12, " - path not found"},
    };
    for (const Case& c : cases) {
        // A new object for every case, so no state of a failed open reaches the next.
        FioMgr fio;
        QuitCalled quit = ExpectQuit([&] { fio.Fio_Open(c.path, c.mode, 1, c.method); });
        EXPECT_EQ(quit.code, c.code) << c.path;
        EXPECT_EQ(quit.message, std::string("Open failed for ") + c.path + c.suffix);
        // A failed open must leave no descriptor behind, not even for a folder.
        EXPECT_EQ(fio.descriptor(), -1) << c.path;
    }
}

// Runs f in a child process that, when run as root, first becomes the
// unprivileged user nobody, so that file permissions apply to it. Returns
// the quit f ended with ("" and -1 when it returned); false when the child
// could not give up root.
template <class F>
bool QuitAsUnprivileged(F&& f, QuitCalled& result) {
    constexpr int kCannotDrop = 99;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // Groups go first and the user last, because after setuid the process no longer has the
        // right to change its groups.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(kCannotDrop);
        auto quit = CatchQuit(std::forward<F>(f));
        // The report is the code, a newline and the message, for example "5" and then "Open failed
        // for locked - file access violation".
        const std::string report =
            quit ? std::to_string(quit->code) + "\n" + quit->message : std::string("-1\n");
        (void)!write(pipe_ends[1], report.data(), report.size());
        // _exit does not flush stdio, so this is done by hand.
        std::fflush(stdout);
        // _exit runs no destructors or exit handlers, so the child does not remove the temporary
        // directory the parent still uses.
        _exit(0);
    }
    // The parent has to close its copy of the write end, or the read loop below would never see
    // the end of the data.
    close(pipe_ends[1]);
    std::string report;
    char chunk[256];
    // Reads until the child has closed its end; one read may return only part of the report.
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
    close(pipe_ends[0]);
    int status = 0;
    // Collects the child, so that no zombie process stays behind.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannotDrop) return false;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const size_t line = report.find('\n');
    if (line == std::string::npos) return false;
    // Only the first newline separates, so a message may contain further ones.
    result = {std::stoi(report.substr(0, line)), report.substr(line + 1)};
    return true;
}

TEST_F(FioMgrTest, AccessDenied) {
    // The child must reach the files: the directory is open to all, the
    // files are not.
    chmod(dir_.path().c_str(), 0755);
    WriteFileText("locked", "x");
    // Mode 0 denies reading to every user but root, which is why the opens run in the child.
    chmod("locked", 0);
    WriteFileText("readonly", "x");
    chmod("readonly", 0444);
    struct Case {
        const char* path;
        const char* mode;
        int method;
        int code;
        const char* message;
    } cases[] = {
        {"locked", "read", FioMgr::kDescriptorMethod, 5,
         "Open failed for locked - file access violation"},
        {"readonly", "write", FioMgr::kDescriptorMethod, 5,
         "Open failed for readonly - file access violation"},
        {"readonly", "write", FioMgr::kHandleMethod, 12,
         "Open failed for readonly - file access violation"},
    };
    for (const Case& c : cases) {
        QuitCalled quit{};
        if (!QuitAsUnprivileged(
                [&] {
                    FioMgr fio;
                    fio.Fio_Open(c.path, c.mode, 1, c.method);
                },
                quit))
            GTEST_SKIP() << "no unprivileged user to run as";
        EXPECT_EQ(quit.code, c.code) << c.path << " " << c.method;
        EXPECT_EQ(quit.message, c.message);
    }
    // The refused opens for writing must not have truncated the file.
    EXPECT_EQ(ReadFileText("readonly"), "x");
}

TEST_F(FioMgrTest, WriteAndSeekFailures) {
    for (int method : {FioMgr::kDescriptorMethod, FioMgr::kHandleMethod}) {
        FioMgr fio;
        // On Linux /dev/full opens normally and fails each write with "no space left", so the
        // error arises in Write and not in the open.
        fio.Fio_Open("/dev/full", "write", 1, method);
        QuitCalled quit = ExpectQuit([&] { fio.Write("abc", 3); });
        EXPECT_EQ(quit.code, 12);
        EXPECT_EQ(quit.message, "Write failed for /dev/full - no space left on device");
    }
    WriteFileText("data.bin", "0123");
    FioMgr fio;
    fio.Fio_Open("data.bin", "read", 1, FioMgr::kDescriptorMethod);
    // From offset 0 a skip of -5 would end before the start of the file, which the seek refuses.
    QuitCalled quit = ExpectQuit([&] { fio.Skip(-5); });
    EXPECT_EQ(quit.code, 6);
    EXPECT_EQ(quit.message, "Seek failed for data.bin");
    // The file was opened for reading, so writing to it must fail, with the code for writing (12)
    // and not the one for seeking (6).
    QuitCalled write = ExpectQuit([&] { fio.Write("a", 1); });
    EXPECT_EQ(write.code, 12);
    EXPECT_EQ(write.message, "Write failed for data.bin - invalid file handle");
}

TEST_F(FioMgrTest, ReadOfWriteOnlyFileFails) {
    FioMgr fio;
    fio.Fio_Open("w.bin", "write", 1, FioMgr::kDescriptorMethod);
    char c;
    // The opposite case: the descriptor is open for writing only, and the read ends with code 6.
    QuitCalled quit = ExpectQuit([&] { fio.Read(&c, 1); });
    EXPECT_EQ(quit.code, 6);
    EXPECT_EQ(quit.message, "Read failed for w.bin - bad file handle/file locked");
}

TEST(FioMgrDeathTest, MissingFileEndsWithFive) {
    TempDir dir(true);
    FioMgr fio;
    // No trap is set here, so the child process of the death test ends with the real exit code.
    EXPECT_EXIT(fio.Fio_Open("missing.bin", "read", 1, 1), testing::ExitedWithCode(5), "");
}

}  // namespace

namespace {

TEST(FioMgrTrace, OperationsTraceAtDisplayTwo) {
    TempDir dir(true);
    WriteFileText("t.bin", "x");
    // Set before the object is made, because the constructor already traces.
    FioMgrTrace.Display = 2;
    testing::internal::CaptureStdout();
    {
        // The inner block ends the object's life while output is still captured, so the
        // destructor's lines, and those of the Close it calls, are part of the expected text.
        FioMgr fio;
        fio.Query("t.bin");
    }
    // The trace setting is global and would add output to later tests if it stayed on.
    FioMgrTrace.Display = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Sequence: FioMgr -> Constructor\n Process: Constructing FioMgr\n"
              "Sequence: FioMgr -> Query\n Process: Querying file statistics\n"
              "Sequence: FioMgr -> Destructor\n Process: Destroying instance of FioMgr\n"
              "Sequence: FioMgr -> Close\n Process: Closing file\n");
}

}  // namespace
