/*
 * Exercises CovMgr by creating buffers, filling them with known values, writing some rows to a
 * file and reading that file back for comparison. An injected allocation failure steers a buffer
 * into partitioned storage, so both storage kinds can be held to the same bytes on disk. Sizes
 * that do not fit and a path that cannot be opened are expected to end the run, which ExpectQuit
 * turns into a code and a message.
 */
#include "buffers/covmgr.h"

#include <gtest/gtest.h>

#include "buffers_testing.h"
#include "covariance_files.h"
#include "system/alloc_faults.h"

namespace {

class CovMgrTest : public ::testing::Test {
  protected:
    // Injected failures are global state; clearing them keeps an unused one from hitting the next
    // test.
    void TearDown() override { BitMgr_ClearAllocationFaults(); }
    TempDir dir_{true};
};

// A buffer of the kind asked for, every value distinct.
void Fill(CovMgr& covars, int16_t kind, int32_t bands, int32_t capacity, int full) {
    // BitMgr_Check's trial allocation follows the row pointers, the factors
    // and the priors; failing it selects partitioned storage.
    if (kind == storage::kPartitioned) BitMgr_FailAllocations(3, 1);
    covars.CreateBuffer(bands, capacity, full);
    // A fatal assertion in a helper returns from the helper alone, so the calling test goes on
    // after a wrong kind.
    ASSERT_EQ(covars.kind(), kind);
    for (int32_t i = 0; i < capacity; ++i) {
        // Even a 1275-value row spans just 1.274, less than the 3.25 between rows, so values of
        // different rows cannot coincide.
        for (int e = 0; e < covars.entries(); ++e) covars.row(i)[e] = 0.001f * e - 3.25f * i;
        covars.factors()[i] = 10.5f + i;
        covars.priors()[i] = 0.125f / (i + 1);
    }
}

TEST_F(CovMgrTest, EntriesPerRow) {
    struct Case {
        int full;
        int16_t entries;
        bool is_full;
    } cases[] = {{0, 50, false}, {1, 1275, true}, {7, 1275, true}};
    // A diagonal row holds one value per band, 50; a full one holds a triangle, 50 * 51 / 2 =
    // 1275. The value 7 shows that a nonzero flag other than 1 also means full.
    for (const Case& c : cases) {
        CovMgr covars;
        covars.CreateBuffer(50, 3, c.full);
        EXPECT_EQ(covars.bands(), 50);
        EXPECT_EQ(covars.capacity(), 3);
        EXPECT_EQ(covars.entries(), c.entries) << c.full;
        EXPECT_EQ(covars.full(), c.is_full) << c.full;
        EXPECT_EQ(covars.row(2), covars.row(0) + 2 * c.entries);
    }
}

TEST_F(CovMgrTest, BothKindsWriteTheSameFile) {
    std::string files[2];
    for (int16_t kind : {storage::kContiguous, storage::kPartitioned}) {
        SCOPED_TRACE(kind);
        CovMgr covars;
        Fill(covars, kind, 50, 4, 0);
        const std::string path = "covars." + std::to_string(kind);
        // The older, longer file must be cut down to the new content, which the size check below
        // would catch.
        WriteFileText(path, std::string(2000, 'x'));
        const std::string trace = FioTrace([&] { covars.WriteCovars(path.c_str(), 2); });
        // The rows in one write or one per prototype, then factors and priors.
        EXPECT_EQ(FioCalls(trace, "Write"), kind == storage::kContiguous ? 3 : 4);
        EXPECT_EQ(covars.written(), 2);
        files[kind] = ReadFileText(path);
        // Two rows of 50 floats take 400 bytes, two factors 8 and two priors 8, although the
        // buffer has room for four rows.
        ASSERT_EQ(files[kind].size(), 416u);
        CovarianceFile file = ReadCovarianceFile(path, 50);
        ASSERT_EQ(file.rows.size(), 2u);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(file.rows[i], std::vector<float>(covars.row(i), covars.row(i) + 50));
        EXPECT_EQ(file.factors, (std::vector<float>{10.5f, 11.5f}));
        EXPECT_EQ(file.priors, (std::vector<float>{0.125f, 0.0625f}));
    }
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(CovMgrTest, FullRowsAreWrittenWhole) {
    CovMgr covars;
    Fill(covars, storage::kContiguous, 50, 2, 1);
    covars.WriteCovars("full", 1);
    CovarianceFile file = ReadCovarianceFile("full", 1275);
    ASSERT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.rows[0], std::vector<float>(covars.row(0), covars.row(0) + 1275));
    EXPECT_EQ(file.factors, std::vector<float>{10.5f});
    EXPECT_EQ(file.priors, std::vector<float>{0.125f});
}

TEST_F(CovMgrTest, WriteReport) {
    // The capture has to exist before WriteCovars, which produces the report.
    TrainingLogCapture log(CovMgrTrace.Log, 2);
    CovMgr covars;
    Fill(covars, storage::kContiguous, 50, 3, 1);
    covars.WriteCovars("covars.001", 2);
    const std::string text = log.text();
    // The dimensions give the 2 rows written, the buffer line its capacity of 3: 3 * 1275 * 4 =
    // 15300 bytes.
    EXPECT_EQ(text.find("Writing Prototypes"), 0u);
    EXPECT_NE(text.find("\n    File                     covars.001\n"
                        "    Dimensions               2 covars x 50 bands\n"
                        "    Buffer                   3 covars / 15300 bytes / contiguous\n\n"),
              std::string::npos)
        << text;
}

TEST_F(CovMgrTest, OpensTheFileThroughTheDescriptorMethod) {
    CovMgr covars;
    Fill(covars, storage::kContiguous, 50, 1, 0);
    QuitCalled quit = ExpectQuit([&] { covars.WriteCovars("missing/covars.001", 1); });
    EXPECT_EQ(quit.code, 5);
    EXPECT_EQ(quit.message, "Open failed for missing/covars.001 - path/file not found");
}

TEST_F(CovMgrTest, SizesBeyondSixteenBitsEndTheRun) {
    struct Case {
        int32_t bands, capacity;
        int full;
        const char* message;
    } cases[] = {
        {50, 32768, 0,
         "ERROR: Covariance buffer of 32768 prototypes x 50 values is beyond its 16-bit sizes "
         "(at most 32767)"},
        {256, 2, 1,
         "ERROR: Covariance buffer of 2 prototypes x 32896 values is beyond its 16-bit sizes "
         "(at most 32767)"},
        {50, -1, 0,
         "ERROR: Covariance buffer of -1 prototypes x 50 values is beyond its 16-bit sizes "
         "(at most 32767)"},
    };
    // The limit applies to the row count and to the row length separately: 256 bands need 256 *
    // 257 / 2 = 32896 values, too many even for two rows.
    for (const Case& c : cases) {
        CovMgr covars;
        QuitCalled quit = ExpectQuit([&] { covars.CreateBuffer(c.bands, c.capacity, c.full); });
        EXPECT_EQ(quit.code, 2);
        EXPECT_EQ(quit.message, c.message);
    }
    // With 255 bands a full row has 255 * 256 / 2 = 32640 values, so this is the largest full
    // matrix that fits.
    CovMgr largest;
    largest.CreateBuffer(255, 1, 1);
    EXPECT_EQ(largest.entries(), 32640);
}

}  // namespace
