#include "driver/vector_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filesets/setmgr.h"
#include "quit_trap.h"
#include "system/fiomgr.h"
#include "system/io_calls.h"
#include "system/io_faults.h"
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

// Bytes of every value, so that a read from the wrong place shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// What a skip and a read of a kept file give, and the file's size as the
// manager tells it.
struct Served {
    std::string bytes;
    int64_t size = 0;
    bool operator==(const Served&) const = default;
};

// Files of odd sizes (none, one byte, part of a page, a page and a byte,
// several pages) read at their start, inside, across a page, at and past
// their end, once from the mapping and once through the descriptor alone:
// the same bytes and the same short reads.
TEST(VectorFiles, MappedAndDescriptorReadsGiveTheSameBytes) {
    const size_t sizes[] = {0, 1, 99, 4097, 3 * 4096 + 50};
    struct Span {
        int32_t skip, count;
    };
    const Span spans[] = {{0, 1},       {0, 100}, {3, 7},     {4090, 12}, {4096, 1},
                          {12000, 400}, {98, 5},  {0, 20000}, {20000, 3}};
    TempDir dir;
    SetMgr set;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "synth.%03zu", k + 1);
        WriteFileText(dir.file(name), Pattern(sizes[k]));
    }
    const std::string range = "1 - " + std::to_string(std::size(sizes));
    set.CreateSet("Vectors", dir.path().c_str(), "synth", range.c_str());
    std::vector<Served> by_form[2];
    int32_t mapped[2] = {};
    for (int form = 0; form < 2; ++form) {
        FioMgr_FailMappings(form == 1);
        VectorFiles files;
        FioMgr file;
        for (int pass = 0; pass < 2; ++pass)  // as the file is kept, and once kept
            for (int32_t s = 0; s < static_cast<int32_t>(std::size(sizes)); ++s)
                for (const Span& span : spans) {
                    files.Open(set, s, file);
                    file.Skip(span.skip);
                    std::string got(static_cast<size_t>(span.count), '\0');
                    got.resize(static_cast<size_t>(file.Read(got.data(), span.count)));
                    by_form[form].push_back({got, file.size()});
                    file.Close();
                }
        mapped[form] = files.mapped();
        EXPECT_EQ(files.held(), static_cast<int32_t>(std::size(sizes)));
    }
    FioMgr_FailMappings(false);
    EXPECT_EQ(mapped[0], static_cast<int32_t>(std::size(sizes)) - 1);  // the empty file is not
    EXPECT_EQ(mapped[1], 0);
    ASSERT_EQ(by_form[0].size(), by_form[1].size());
    for (size_t i = 0; i < by_form[0].size(); ++i) EXPECT_EQ(by_form[0][i], by_form[1][i]) << i;
    // The reads do read: the first span of the 99-byte file.
    const size_t first_of_third = 2 * std::size(spans);
    EXPECT_EQ(by_form[0][first_of_third].bytes, Pattern(99).substr(0, 1));
}

// A kept file shortened while it is mapped: a read of the pages it no longer
// holds neither ends the process nor changes what the read returns; it is
// the descriptor's read, short at the new end.
TEST(VectorFiles, AFileShortenedWhileMappedIsReadThroughItsDescriptor) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker's runtime does not hand a bus error in a copy to the "
                    "program's handler";
#endif
    TempDir dir;
    const std::string path = dir.file("synth.001");
    WriteFileText(path, Pattern(3 * 4096));
    SetMgr set;
    set.CreateSet("Vectors", dir.path().c_str(), "synth", "1 - 1");
    VectorFiles files;
    FioMgr file;
    files.Open(set, 0, file);
    ASSERT_EQ(files.mapped(), 1);
    file.Close();
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    struct Case {
        int32_t skip, count;
        std::string expected;
    };
    const Case cases[] = {
        {0, 50, Pattern(100).substr(0, 50)},
        {8192, 10, ""},                       // a page past the new end
        {60, 5000, Pattern(100).substr(60)},  // from a backed page into one that is not
    };
    for (const Case& c : cases) {
        files.Open(set, 0, file);
        file.Skip(c.skip);
        std::string got(static_cast<size_t>(c.count), '\0');
        got.resize(static_cast<size_t>(file.Read(got.data(), c.count)));
        EXPECT_EQ(got, c.expected) << c.skip;
        file.Close();
    }
}

// The end of a process by a bus error under the action it had before the
// copies' handler: the default one, or a sanitizer's report of the signal.
bool EndedByBusError(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3) return true;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

// Outside a copy a bus error keeps its action: the process ends by it.
TEST(VectorFilesDeathTest, ABusErrorOutsideACopyStillEndsTheProcess) {
    TempDir dir;
    const std::string path = dir.file("synth.001");
    WriteFileText(path, Pattern(2 * 4096));
    SetMgr set;
    set.CreateSet("Vectors", dir.path().c_str(), "synth", "1 - 1");
    VectorFiles files;
    FioMgr file;
    files.Open(set, 0, file);  // installs the handler of the copies
    ASSERT_EQ(files.mapped(), 1);
    file.Close();
    EXPECT_EXIT(
        {
            const int descriptor = ::open(path.c_str(), O_RDONLY);
            const auto* bytes = static_cast<volatile const char*>(
                mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, descriptor, 0));
            if (truncate(path.c_str(), 0) != 0) _exit(3);
            (void)bytes[4096];
            _exit(0);
        },
        EndedByBusError, "");
}

// The injected failures of the file operations: a failed mapping leaves the
// reads to the descriptor with the same bytes; a failed read ends the run
// with the same code and message whether the file is mapped or not.
TEST(VectorFiles, InjectedFailuresOfMappingsAndReads) {
    TwoSentences t;
    struct Case {
        bool mappings;    // or every mapping fails
        int64_t failing;  // the operation that fails: 0 open, 1 mapping, 2 read
        int code;         // 0: the read succeeds
    };
    const Case cases[] = {{true, 1, 0}, {true, 2, 6}, {false, 1, 0}, {false, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mappings << " " << c.failing);
        FioMgr_FailMappings(!c.mappings);
        FioMgr_FailOperations(c.failing, 1);
        VectorFiles files;
        std::string got;
        const auto quit = CatchQuit([&] { got = t.ReadAt(files, 1, 1, 3); });
        EXPECT_EQ(FioMgr_PendingOperationFaults(), 0);
        FioMgr_ClearOperationFaults();
        FioMgr_FailMappings(false);
        EXPECT_EQ(files.mapped(), c.mappings && c.failing != 1 ? 1 : 0);
        if (c.code == 0) {
            EXPECT_FALSE(quit.has_value());
            EXPECT_EQ(got, "vwx");
            continue;
        }
        ASSERT_TRUE(quit.has_value());
        EXPECT_EQ(quit->code, c.code);
        EXPECT_EQ(quit->message, "Read failed for " + t.dir.file("synth.002") + " - errno=5");
        t.file.Close();
    }
}

}  // namespace
