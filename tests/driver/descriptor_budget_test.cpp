// The phone pass's share of the limit on open files: one file per thread
// and two for the committing thread beside the descriptors open, the rest
// for kept vector files up to half of the limit, and fewer threads where the
// threads' files do not fit.
#include "driver/descriptor_budget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(DescriptorBudget, ThreadsAndKeptFilesWithinTheLimit) {
    const struct {
        int32_t threads;
        int64_t limit;
        int32_t open;
        DescriptorBudget budget;
    } cases[] = {
        // One thread: the committing thread's two files, then half the limit.
        {1, 1024, 5, {1, 512}},
        {1, 12, 5, {1, 5}},
        {1, 7, 5, {1, 0}},
        {1, 5, 5, {1, 0}},
        // Every thread's file fits: the threads asked for; the kept files
        // take what is left. A thread beyond one per phone reads frames for
        // the phones in work and holds a file as a worker does.
        {8, 1024, 5, {8, 512}},
        {8, 24, 5, {8, 9}},
        {8, 15, 5, {8, 0}},
        {8, 16, 5, {8, 1}},
        // Fewer threads: as many as files are left, two at least.
        {8, 14, 5, {7, 0}},
        {8, 11, 5, {4, 0}},
        {8, 9, 5, {2, 0}},
        {8, 8, 5, {1, 1}},
        {8, 6, 5, {1, 0}},
        {2, 7, 5, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.threads << " threads, limit " << c.limit << ", " << c.open << " open");
        const DescriptorBudget b = Budget_Descriptors(c.threads, c.limit, c.open);
        EXPECT_EQ(b.threads, c.budget.threads);
        EXPECT_EQ(b.kept_files, c.budget.kept_files);
    }
}

// The process's own figures: the soft limit, and every descriptor open now.
// Beyond 40 open at a limit of 64 the kept files are below half the limit,
// and one more descriptor open leaves one fewer.
TEST(DescriptorBudget, CountsTheDescriptorsOpenNow) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> opened;
    for (int i = 0; i < 40; ++i) opened.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const DescriptorBudget before = Budget_Descriptors(1);
    opened.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const DescriptorBudget after = Budget_Descriptors(1);
    for (int fd : opened) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : opened) ASSERT_GE(fd, 0);
    EXPECT_GT(before.kept_files, 0);
    EXPECT_LT(before.kept_files, 32);
    EXPECT_EQ(after.kept_files, before.kept_files - 1);
}

}  // namespace
