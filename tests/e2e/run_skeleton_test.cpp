/*
 * Runs the program where train.dat is missing or is a folder, and expects a silent end with status
 * 5.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "check_agreement.h"
#include "harness.h"

namespace {

TEST(RunSkeleton, NoArgumentFileEndsWithFiveAndNoOutput) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder named train.dat" : "no train.dat");
        ProgramRun run;
        if (folder) std::filesystem::create_directory(run.path("train.dat"));
        RunResult result = run.Run();
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // Counts all entries of the run folder: the 1 is the planted train.dat, so any file left
        // behind fails.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir()),
                                std::filesystem::directory_iterator()),
                  folder ? 1 : 0);
        ExpectCheckAgrees(run, 5, "");
    }
}

}  // namespace
