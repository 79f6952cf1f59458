/*
 * Checks how the lines of an argument file become argc and argv, with train.exe placed first. A
 * line is cut into chunks of at most 254 characters, its line feed counted, and only that line
 * feed is dropped. Release_Arguments follows each successful read; a failed read returns 5 and
 * leaves argc at 0.
 */
#include "driver/argfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tempdir.h"

namespace {

std::vector<std::string> ReadArguments(const std::string& content) {
    TempDir dir(true);
    WriteFileText("train.dat", content);
    int argc = 0;
    char** argv = nullptr;
    EXPECT_EQ(Read_Argument_File(argc, argv), 0);
    // The arguments are copied into strings before the release, so the result does not depend on
    // argv afterwards.
    std::vector<std::string> args(argv, argv + argc);
    Release_Arguments(argc, argv);
    return args;
}

TEST(ArgumentFile, Chunking) {
    // With its line feed this line is 255 long: the first chunk takes the 254 characters and the
    // second holds the line feed alone, which leaves an empty argument. A line of 253 fits whole.
    const std::string l254(254, 'a');
    const std::string l300 = std::string(254, 'b') + std::string(46, 'c');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> args;
    } cases[] = {
        {"empty file", "", {"train.exe"}},
        {"blank line", "-cX\n\n-nV\n", {"train.exe", "-cX", "", "-nV"}},
        {"300 characters", l300 + "\n", {"train.exe", l300.substr(0, 254), l300.substr(254)}},
        {"254 characters", l254 + "\n", {"train.exe", l254, ""}},
        {"253 characters", l254.substr(1) + "\n", {"train.exe", l254.substr(1)}},
        {"last line without line feed", "-cX\n-nV", {"train.exe", "-cX", "-nV"}},
        {"blanks and CR kept", " -c X \t\r\n", {"train.exe", " -c X \t\r"}},
        {"only one line feed removed", "-cX\n\n", {"train.exe", "-cX", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadArguments(c.content), c.args) << c.name;
}

TEST(ArgumentFile, LinesOfTheArguments) {
    TempDir dir(true);
    // A line cut into chunks gives each of them its own line number.
    WriteFileText("train.dat",
                  std::string(300, 'b') + "\n-cX\n\n" + std::string(254, 'a') + "\n-nV");
    int argc = 0;
    char** argv = nullptr;
    std::vector<int32_t> lines;
    ASSERT_EQ(Read_Argument_File(argc, argv, "train.dat", &lines), 0);
    Release_Arguments(argc, argv);
    EXPECT_EQ(lines, (std::vector<int32_t>{0, 1, 1, 2, 3, 4, 4, 5}));
}

TEST(ArgumentFile, MissingFileOrDirectoryReturnsFive) {
    TempDir dir(true);
    int argc = 0;
    char** argv = nullptr;
    EXPECT_EQ(Read_Argument_File(argc, argv), 5);
    EXPECT_EQ(argc, 0);
    std::filesystem::create_directory("train.dat");
    EXPECT_EQ(Read_Argument_File(argc, argv), 5);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
}

}  // namespace
