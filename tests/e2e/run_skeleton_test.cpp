#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace {

TEST(RunSkeleton, NoArgumentFileEndsWithFiveAndNoOutput) {
    ProgramRun run;
    RunResult result = run.Run();
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(run.dir()));
}

}  // namespace
