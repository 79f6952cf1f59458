#include "driver/vector_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesets/setmgr.h"
#include "quit_trap.h"
#include "system/fiomgr.h"
#include "tempdir.h"

namespace {

// Two sentence files, "abcdef" and "uvwxyz", of a "Vectors" set.
struct TwoSentences {
    TwoSentences() {
        WriteFileText(dir.file("synth.001"), "abcdef");
        WriteFileText(dir.file("synth.002"), "uvwxyz");
        set.CreateSet("Vectors", dir.path().c_str(), "synth", "1 - 2");
    }
    std::string ReadAt(VectorFiles& files, int32_t s, int32_t skip, int32_t count) {
        files.Open(set, s, file);
        if (skip != 0) file.Skip(skip);
        std::string got(static_cast<size_t>(count), '\0');
        got.resize(static_cast<size_t>(file.Read(got.data(), count)));
        file.Close();
        return got;
    }
    TempDir dir;
    SetMgr set;
    FioMgr file;
};

TEST(VectorFiles, ASentenceIsOpenedOnceAndReadFromItsStartEachTime) {
    TwoSentences t;
    VectorFiles files;
    EXPECT_EQ(t.ReadAt(files, 0, 0, 2), "ab");
    EXPECT_EQ(files.held(), 1);
    // Read again through the kept descriptor: the file's name no longer matters.
    std::filesystem::remove(t.dir.file("synth.001"));
    EXPECT_EQ(t.ReadAt(files, 0, 2, 3), "cde");
    EXPECT_EQ(t.file.size(), 6);
    EXPECT_EQ(t.ReadAt(files, 0, 4, 9), "ef");  // a short read at the end
    EXPECT_EQ(t.ReadAt(files, 1, 0, 2), "uv");
    EXPECT_EQ(files.held(), 2);

    files.CloseAll();
    EXPECT_EQ(files.held(), 0);
    const auto quit = CatchQuit([&] { t.ReadAt(files, 0, 0, 1); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 5);
    EXPECT_NE(quit->message.find("synth.001 - path/file not found"), std::string::npos);
}

TEST(VectorFiles, BeyondItsCapacityAFileIsOpenedForOneSelection) {
    TwoSentences t;
    VectorFiles files(1);
    EXPECT_EQ(t.ReadAt(files, 0, 0, 1), "a");
    EXPECT_EQ(t.ReadAt(files, 1, 1, 2), "vw");
    EXPECT_EQ(files.held(), 1);
    std::filesystem::remove(t.dir.file("synth.002"));
    const auto quit = CatchQuit([&] { t.ReadAt(files, 1, 0, 1); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 5);
    EXPECT_EQ(t.ReadAt(files, 0, 5, 1), "f");
}

// A budget may leave no descriptor to keep: every selection opens its file.
TEST(VectorFiles, WithoutCapacityEverySelectionOpensItsFile) {
    TwoSentences t;
    VectorFiles files;
    files.Reserve(t.set, 0);
    EXPECT_EQ(t.ReadAt(files, 0, 1, 2), "bc");
    EXPECT_EQ(files.held(), 0);
    std::filesystem::remove(t.dir.file("synth.001"));
    const auto quit = CatchQuit([&] { t.ReadAt(files, 0, 0, 1); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 5);
}

TEST(VectorFiles, ASeekBeforeTheStartFailsAsOnAnOwnDescriptor) {
    TwoSentences t;
    VectorFiles files(1);
    for (int32_t s = 0; s < 2; ++s) {  // kept, then beyond the capacity
        files.Open(t.set, s, t.file);
        t.file.Skip(2);
        const auto quit = CatchQuit([&] { t.file.Skip(-3); });
        ASSERT_TRUE(quit.has_value());
        EXPECT_EQ(quit->code, 6);
        EXPECT_NE(quit->message.find("Seek failed for"), std::string::npos);
        t.file.Close();
    }
}

TEST(VectorFiles, ThreadsSelectingTheSameNewSentencesKeepOneDescriptorEach) {
    TempDir dir;
    constexpr int32_t kSentences = 200;
    for (int32_t s = 0; s < kSentences; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "synth.%03d", s + 1);
        WriteFileText(dir.file(name), std::to_string(1000 + s));
    }
    SetMgr set;
    set.CreateSet("Vectors", dir.path().c_str(), "synth", "1 - 200");
    VectorFiles files;
    files.Reserve(set, kSentences);
    std::vector<std::string> failures(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            SetMgr own;
            own.CopySet(set);
            FioMgr file;
            for (int pass = 0; pass < 3; ++pass)
                for (int32_t s = 0; s < kSentences; ++s) {
                    files.Open(own, s, file);
                    char got[5] = {};
                    if (file.Read(got, 4) != 4 || std::to_string(1000 + s) != got)
                        failures[t] += "sentence " + std::to_string(s) + " read " + got + "; ";
                    file.Close();
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_EQ(files.held(), kSentences);
}

}  // namespace
