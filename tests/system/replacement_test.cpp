// Outputs replaced whole through FioMgr: the old file stays until the new
// version is complete and on the device, whichever step fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "expect_quit.h"
#include "system/fiomgr.h"
#include "system/io_faults.h"
#include "system/output_replacement.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;

class ReplacementTest : public ::testing::Test {
  protected:
    void TearDown() override { FioMgr_ClearOperationFaults(); }
    TempDir dir_{true};
};

void WriteNew(const char* path, int method, const std::string& bytes = "new bytes") {
    FioMgr fio;
    fio.Fio_Replace(path, method);
    fio.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    fio.Close();
}

TEST_F(ReplacementTest, TheNewVersionTakesThePlaceOfTheOldOneWhenComplete) {
    for (int method : {FioMgr::kDescriptorMethod, FioMgr::kHandleMethod}) {
        SCOPED_TRACE(method);
        WriteFileText("out.bin", "old");
        chmod("out.bin", 0640);
        FioMgr fio;
        fio.Fio_Replace("out.bin", method);
        EXPECT_STREQ(fio.path(), "out.bin");
        fio.Write("new bytes", 9);
        EXPECT_EQ(ReadFileText("out.bin"), "old");
        EXPECT_EQ(ReadFileText("out.bin.tmp"), "new bytes");
        fio.Close();
        EXPECT_EQ(ReadFileText("out.bin"), "new bytes");
        EXPECT_FALSE(FileExists("out.bin.tmp"));
        struct stat status {};
        ASSERT_EQ(stat("out.bin", &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);
    }
}

// A temporary that a killed run left is overwritten, never kept.
TEST_F(ReplacementTest, ATemporaryLeftBehindIsOverwritten) {
    WriteFileText("out.bin.tmp", std::string(500, 't'));
    WriteNew("out.bin", FioMgr::kHandleMethod);
    EXPECT_EQ(ReadFileText("out.bin"), "new bytes");
    EXPECT_FALSE(FileExists("out.bin.tmp"));
}

// The steps of a replacement, each failing in turn: the check that the
// output opens for writing, the temporary's open, the write, the flush, the
// close, the rename, the folder's open and flush.
TEST_F(ReplacementTest, EveryFailingStepLeavesTheOldFileAndNoTemporary) {
    struct Case {
        int step;
        int code;                        // 0: the replacement goes on
        const char* handle_message;      // method 0
        const char* descriptor_message;  // method 1; its open failure is code 5
        bool replaced;
    } cases[] = {
        {0, 12, "Open failed for out.bin - file access violation",
         "Open failed for out.bin - file access violation", false},
        {1, 12, "Open failed for out.bin - file access violation",
         "Open failed for out.bin - file access violation", false},
        {2, 12, "Write failed for out.bin - no space left on device",
         "Write failed for out.bin - no space left on device", false},
        {3, 12, "Write failed for out.bin - rc=5", "Write failed for out.bin - errno=5", false},
        {4, 4, "Close failed for out.bin - rc=5", "Close failed for out.bin - errno=5", false},
        {5, 12, "Write failed for out.bin - no space left on device",
         "Write failed for out.bin - no space left on device", false},
        {6, 0, "", "", true},  // the rename is made, only not made to last
        {7, 12, "Write failed for out.bin - rc=5", "Write failed for out.bin - errno=5", true},
        {8, 0, "", "", true},
    };
    for (bool old_file : {true, false}) {
        for (int method : {FioMgr::kHandleMethod, FioMgr::kDescriptorMethod}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(old_file) + " " + std::to_string(method) + " step " +
                             std::to_string(c.step));
                fs::remove("out.bin");
                if (old_file) WriteFileText("out.bin", "old");
                FioMgr_FailOperations(c.step, 1);
                if (c.code == 0) {
                    WriteNew("out.bin", method);
                } else {
                    QuitCalled quit = ExpectQuit([&] { WriteNew("out.bin", method); });
                    const bool open = c.step < 2;
                    EXPECT_EQ(quit.code, open && method == FioMgr::kDescriptorMethod ? 5 : c.code);
                    EXPECT_EQ(quit.message, method == FioMgr::kHandleMethod ? c.handle_message
                                                                            : c.descriptor_message);
                }
                const std::string before = old_file ? "old" : "";
                EXPECT_EQ(FileExists("out.bin"), c.replaced || old_file);
                if (FileExists("out.bin")) {
                    EXPECT_EQ(ReadFileText("out.bin"), c.replaced ? "new bytes" : before);
                }
                EXPECT_FALSE(FileExists("out.bin.tmp"));
            }
        }
    }
}

// An output that cannot be opened for writing fails as an open in place
// would, and no temporary is made.
TEST_F(ReplacementTest, AnOutputThatCannotBeWrittenFailsBeforeTheTemporary) {
    fs::create_directory("folder");
    struct Case {
        const char* path;
        int method;
        int code;
        const char* message;
    } cases[] = {
        {"folder", FioMgr::kHandleMethod, 12, "Open failed for folder - file access violation"},
        {"folder", FioMgr::kDescriptorMethod, 5, "Open failed for folder - file access violation"},
        {"nodir/out.bin", FioMgr::kHandleMethod, 12,
         "Open failed for nodir/out.bin - path not found"},
        {"nodir/out.bin", FioMgr::kDescriptorMethod, 5,
         "Open failed for nodir/out.bin - path/file not found"},
    };
    for (const Case& c : cases) {
        QuitCalled quit = ExpectQuit([&] { WriteNew(c.path, c.method); });
        EXPECT_EQ(quit.code, c.code) << c.path;
        EXPECT_EQ(quit.message, c.message);
        EXPECT_FALSE(FileExists(std::string(c.path) + ".tmp"));
    }
}

// In a scope the finished versions wait for Commit, which puts the last one
// written in place first.
TEST_F(ReplacementTest, AScopeCommitsTheLastWrittenFirst) {
    const auto write_pair = [] {
        WriteFileText("means", "old means");
        WriteFileText("covars", "old covars");
        auto scope = std::make_unique<ReplacementScope>();
        WriteNew("means", FioMgr::kHandleMethod, "new means");
        WriteNew("covars", FioMgr::kDescriptorMethod, "new covars");
        EXPECT_EQ(ReadFileText("means"), "old means");
        EXPECT_EQ(ReadFileText("covars"), "old covars");
        return scope;
    };
    write_pair()->Commit();
    EXPECT_EQ(ReadFileText("means"), "new means");
    EXPECT_EQ(ReadFileText("covars"), "new covars");

    // A failure of the second rename (after the first rename and the
    // folder's open and flush): the covariance file is new, the means old.
    auto scope = write_pair();
    FioMgr_FailOperations(3, 1);
    QuitCalled quit = ExpectQuit([&] { scope->Commit(); });
    EXPECT_EQ(quit.code, 12);
    EXPECT_EQ(quit.message, "Write failed for means - no space left on device");
    scope.reset();
    EXPECT_EQ(ReadFileText("means"), "old means");
    EXPECT_EQ(ReadFileText("covars"), "new covars");
    EXPECT_FALSE(FileExists("means.tmp"));

    // No commit: nothing goes in place and nothing stays behind.
    write_pair().reset();
    EXPECT_EQ(ReadFileText("means"), "old means");
    EXPECT_FALSE(FileExists("means.tmp"));
    EXPECT_FALSE(FileExists("covars.tmp"));
}

// A quit removes the finished versions that wait for their commit.
TEST_F(ReplacementTest, AQuitRemovesTheTemporaries) {
    WriteFileText("means", "old means");
    ReplacementScope scope;
    WriteNew("means", FioMgr::kHandleMethod, "new means");
    ASSERT_TRUE(FileExists("means.tmp"));
    QuitCalled quit = ExpectQuit([] { WriteNew("nodir/covars", FioMgr::kDescriptorMethod); });
    EXPECT_EQ(quit.code, 5);
    EXPECT_FALSE(FileExists("means.tmp"));
    EXPECT_EQ(ReadFileText("means"), "old means");
}

}  // namespace
