/*
 * Checks how IndexEigMgr and EigenMgr read second and first rotation files. Small files are
 * written with chosen contents, read by the matching manager, and the results compared: the
 * entries as 16-bit integers and floats, the scale factor, the header fields and the effect of a
 * read limit. Damaged files must end the run with an exact message, and a size the file cannot
 * back must be refused before memory is taken for it. The trace levels are global, so the last
 * test sets and restores them itself.
 */
#include "buffers/eigenmgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "buffers_testing.h"
#include "rotation_files.h"

namespace {

class EigenMgrTest : public ::testing::Test {
  protected:
    TempDir dir_{true};
};

// What a manager holds after reading: the converted entries, their scaled
// single-precision values and the scale factor.
struct Converted {
    // The entries after scaling, rounding and clamping to 16 bits.
    std::vector<int16_t> shorts;
    // The same entries scaled but neither rounded nor clamped.
    std::vector<float> floats;
    // 0.9 divided by the largest magnitude, or 0 when no scaling was asked for.
    float factor;
};

// The entries as one second-rotation eigenvector (n = 1, m = entries).
Converted ThroughSecondRotation(const std::vector<float>& entries, int scale) {
    // One eigenvector as long as the input, with eigenvalue 7 and index 3 as filler that the
    // conversion must not touch.
    const int32_t m = static_cast<int32_t>(entries.size());
    WriteSecondRotationFile("second.bin", {1, m, {7.0f}, {3}, entries});
    IndexEigMgr eig;
    eig.ReadEigens("second.bin", -1, scale);
    EXPECT_EQ(eig.in_use(), 1);
    // The values are copied out here because eig, which hands out the pointers, ends with this
    // function.
    return {{eig.short_eigenvectors(), eig.short_eigenvectors() + m},
            {eig.eigenvectors(), eig.eigenvectors() + m},
            eig.scale_factor()};
}

// The entries as the first row of a first rotation of that order, read with
// a limit of one row.
Converted ThroughFirstRotation(const std::vector<float>& entries, int scale) {
    const int32_t n = static_cast<int32_t>(entries.size());
    std::vector<float> rows = entries;
    // The filler is larger than the entries of the scaled cases, so taking these rows into the
    // search for the largest magnitude would change the scale factor and fail the test.
    rows.resize(entries.size() * entries.size(), 1000.0f);  // never read
    WriteFirstRotationFile("first.bin", {99, n, std::vector<float>(n, 1.0f), rows});
    EigenMgr eig;
    eig.ReadEigens("first.bin", 20, 1, scale);
    EXPECT_EQ(eig.in_use(), 1);
    EXPECT_EQ(eig.to_read(), 1);
    return {{eig.short_eigenvectors(), eig.short_eigenvectors() + n},
            {eig.eigenvectors(), eig.eigenvectors() + n},
            eig.scale_factor()};
}

TEST_F(EigenMgrTest, FixedPointConversion) {
    // Scaling maps the largest magnitude A to 0.9 * 32768 = 29491.2. With A = 4, the entry 3
    // becomes 3 * 7372.8 = 22118.4 and is stored as 22118. Without scaling the floats stay as
    // read, even 40000, while the integers are rounded and clamped to -32768..32767.
    struct Case {
        const char* what;
        std::vector<float> entries;
        int scale;
        std::vector<int16_t> shorts;
        std::vector<float> scaled;
        float factor;
    } cases[] = {
        {"A = 1",
         {0.5f, -1.0f, 0.25f},
         1,
         {14746, -29491, 7373},
         {14745.6f, -29491.2f, 7372.8f},
         0.9f},
        {"largest positive",
         {2.0f, -0.5f, 0.0f},
         1,
         {29491, -7373, 0},
         {29491.2f, -7372.8f, 0.0f},
         0.45f},
        {"largest negative",
         {-4.0f, 1.0f, 3.0f},
         1,
         {-29491, 7373, 22118},
         {-29491.2f, 7372.8f, 22118.4f},
         0.225f},
        {"unscaled, halves away from zero, clamped",
         {1.4f, -2.5f, 2.5f, -0.4f, 0.5f, -0.5f, 40000.0f, -40000.0f, 32767.4f, -32768.4f},
         0,
         {1, -3, 3, 0, 1, -1, 32767, -32768, 32767, -32768},
         {1.4f, -2.5f, 2.5f, -0.4f, 0.5f, -0.5f, 40000.0f, -40000.0f, 32767.4f, -32768.4f},
         0.0f},
        {"unscaled zeros", {0.0f, 0.0f}, 0, {0, 0}, {0.0f, 0.0f}, 0.0f},
    };
    using Reader = std::function<Converted(const std::vector<float>&, int)>;
    // Both managers must convert alike, so one table of cases runs through each of them.
    const std::pair<const char*, Reader> readers[] = {{"IndexEigMgr", ThroughSecondRotation},
                                                      {"EigenMgr", ThroughFirstRotation}};
    for (const auto& [manager, read] : readers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(manager) + ": " + c.what);
            Converted got = read(c.entries, c.scale);
            // The comparisons are exact, floats included, so a change in the order or precision of
            // the arithmetic can fail them.
            EXPECT_EQ(got.shorts, c.shorts);
            EXPECT_EQ(got.floats, c.scaled);
            EXPECT_EQ(got.factor, c.factor);
        }
    }
}

TEST_F(EigenMgrTest, SecondRotationFieldsAndLimit) {
    SecondRotationFile file{3, 2, {1.5f, 2.5f, 3.5f}, {4, -1, 9}, {1, 2, 3, 4, 5, 6}};
    // The file may be longer than its header promises; the extra text must not disturb the read.
    std::string bytes = EncodeSecondRotation(file) + "trailing bytes are ignored";
    WriteFileText("second.bin", bytes);
    // A limit of -1 means no limit, and 5 is cut to the 3 eigenvectors present.
    struct Case {
        int32_t limit;
        int32_t read;
    } cases[] = {{-1, 3}, {2, 2}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        IndexEigMgr eig;
        eig.ReadEigens("second.bin", c.limit, 0);
        EXPECT_STREQ(eig.name(), "second.bin");
        // The limit leaves count() at the file's value, and the eigenvalues and indexes are still
        // read in full; the eigenvectors alone are shortened.
        EXPECT_EQ(eig.count(), 3);
        EXPECT_EQ(eig.length(), 2);
        EXPECT_EQ(eig.to_read(), c.read);
        EXPECT_EQ(eig.in_use(), c.read);
        EXPECT_EQ(std::vector<float>(eig.eigenvalues(), eig.eigenvalues() + 3),
                  (std::vector<float>{1.5f, 2.5f, 3.5f}));
        EXPECT_EQ(std::vector<int16_t>(eig.indexes(), eig.indexes() + 3),
                  (std::vector<int16_t>{4, -1, 9}));
        // Scaling is off here, so the integers equal the entries in the file.
        const std::vector<int16_t> all{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(
            std::vector<int16_t>(eig.short_eigenvectors(), eig.short_eigenvectors() + 2 * c.read),
            std::vector<int16_t>(all.begin(), all.begin() + 2 * c.read));
    }
}

TEST_F(EigenMgrTest, FirstRotationFields) {
    WriteFirstRotationFile("first.bin", {12345, 2, {0.25f, 0.75f}, {1, -2, 3, -4}});
    EigenMgr eig;
    // The 20 comes back as dimension(), whereas order() comes from the file.
    eig.ReadEigens("first.bin", 20, -1, 1);
    EXPECT_EQ(eig.dimension(), 20);
    EXPECT_EQ(eig.order(), 2);
    EXPECT_EQ(eig.in_use(), 2);
    EXPECT_EQ(std::vector<float>(eig.eigenvalues(), eig.eigenvalues() + 2),
              (std::vector<float>{0.25f, 0.75f}));
    // A = 4: S = 7372.8.
    EXPECT_EQ(std::vector<int16_t>(eig.short_eigenvectors(), eig.short_eigenvectors() + 4),
              (std::vector<int16_t>{7373, -14746, 22118, -29491}));
    EXPECT_EQ(eig.scale_factor(), 0.225f);
}

TEST_F(EigenMgrTest, CountBelowOneLeavesTheManagerEmpty) {
    // Here m is the eigenvector length, not their number, which stays 5 in the file. A length
    // below one gives an empty manager instead of ending the run, and even the count reads 0.
    for (int32_t m : {0, -3}) {
        WriteSecondRotationFile("second.bin", {5, m, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {1, 2}});
        IndexEigMgr eig;
        // Scaling is requested although there is nothing to scale, so the empty case has to be
        // settled before the search for a non-zero entry.
        eig.ReadEigens("second.bin", -1, 1);
        EXPECT_EQ(eig.count(), 0);
        EXPECT_EQ(eig.length(), 0);
        EXPECT_EQ(eig.in_use(), 0);
        EXPECT_EQ(eig.to_read(), 0);
        EXPECT_EQ(eig.eigenvalues(), nullptr);
        EXPECT_EQ(eig.eigenvectors(), nullptr);
        EXPECT_EQ(eig.short_eigenvectors(), nullptr);
        EXPECT_EQ(eig.indexes(), nullptr);
        EXPECT_EQ(eig.scale_factor(), 0.0f);
    }
    WriteFirstRotationFile("first.bin", {1, 0, {}, {}});
    EigenMgr eig;
    eig.ReadEigens("first.bin", 20, -1, 1);
    EXPECT_EQ(eig.order(), 0);
    // An order of 0 also discards the 20 passed in.
    EXPECT_EQ(eig.dimension(), 0);
    EXPECT_EQ(eig.in_use(), 0);
    EXPECT_EQ(eig.eigenvectors(), nullptr);
    EXPECT_EQ(eig.scale_factor(), 0.0f);
}

TEST_F(EigenMgrTest, UnusableFilesEndTheRun) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Its size is 8 header bytes, 2 eigenvalues of 4, 2 indexes of 2 and 6 entries of 4: 8 + 8 + 4
    // + 24 = 44.
    const std::string second = EncodeSecondRotation({2, 3, {1, 2}, {0, 1}, {1, 2, 3, 4, 5, 6}});
    // There are no indexes in this layout: 8 header bytes, 8 of eigenvalues and 16 of entries make
    // 32.
    const std::string first = EncodeFirstRotation({0, 2, {1, 2}, {1, 2, 3, 4}});
    struct Case {
        const char* what;
        bool first_rotation;
        std::string bytes;
        int code;
        std::string message;
    } cases[] = {
        {"header cut", false, second.substr(0, 6), 7,
         "ERROR: Rotation matrix file bad.bin ends after 6 bytes, 8 are needed"},
        {"eigenvectors cut", false, second.substr(0, second.size() - 4), 7,
         "ERROR: Rotation matrix file bad.bin holds 40 bytes, but its header promises 44"},
        {"first rotation rows cut", true, first.substr(0, 20), 7,
         "ERROR: Rotation matrix file bad.bin holds 20 bytes, but its header promises 32"},
        {"all zero", false, EncodeSecondRotation({1, 2, {1}, {0}, {0.0f, -0.0f}}), 7,
         "ERROR: Rotation matrix file bad.bin has no non-zero entry, so it cannot be scaled"},
        {"first rotation all zero", true, EncodeFirstRotation({0, 1, {1}, {0.0f}}), 7,
         "ERROR: Rotation matrix file bad.bin has no non-zero entry, so it cannot be scaled"},
        {"not a number", false, EncodeSecondRotation({1, 2, {1}, {0}, {0.5f, nan}}), 7,
         "ERROR: Rotation matrix file bad.bin holds an entry that is not finite"},
        {"infinite", true, EncodeFirstRotation({0, 1, {1}, {-inf}}), 7,
         "ERROR: Rotation matrix file bad.bin holds an entry that is not finite"},
        // Refused before anything is allocated from the header.
        {"negative count", false, EncodeSecondRotation({-2, 9, {}, {}, {}}), 7,
         "ERROR: Rotation matrix file bad.bin gives a negative number of eigenvectors, -2"},
        {"huge length", false, EncodeSecondRotation({2, 0x7fffffff, {1, 2}, {0, 1}, {}}), 7,
         "ERROR: Rotation matrix file bad.bin holds 20 bytes, but its header promises "
         "17179869196"},
        {"huge order", true, EncodeFirstRotation({0, 2000000, {}, {}}), 7,
         "ERROR: Rotation matrix file bad.bin holds 8 bytes, but its header promises "
         "16000008000008"},
    };
    // The two huge headers need 64-bit size arithmetic. Two vectors of 0x7fffffff floats promise
    // 20 + 17179869176 bytes, and order 2000000 promises 8 + 8000000 + 16000000000000. Negative
    // zero counts as zero in the all-zero case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileText("bad.bin", c.bytes);
        // New managers for each case keep one failed read from influencing the next.
        IndexEigMgr second_rotation;
        EigenMgr first_rotation;
        QuitCalled quit = ExpectQuit([&] {
            if (c.first_rotation)
                first_rotation.ReadEigens("bad.bin", 20, -1, 1);
            else
                second_rotation.ReadEigens("bad.bin", -1, 1);
        });
        EXPECT_EQ(quit.code, c.code);
        EXPECT_EQ(quit.message, c.message);
    }
}

// A header whose promise the file cannot keep allocates nothing from it.
TEST_F(EigenMgrTest, BrokenPromisesAllocateNothing) {
    const std::string second = EncodeSecondRotation({2, 3, {1, 2}, {0, 1}, {1, 2, 3, 4, 5, 6}});
    const std::string first = EncodeFirstRotation({0, 2, {1, 2}, {1, 2, 3, 4}});
    for (bool first_rotation : {false, true}) {
        const std::string& bytes = first_rotation ? first : second;
        // Cuts start at 8 because a shorter file lacks a whole header and gets a different
        // message. The last cut leaves out a single byte.
        for (size_t cut = 8; cut < bytes.size(); ++cut) {
            SCOPED_TRACE(std::to_string(first_rotation) + " cut at " + std::to_string(cut));
            WriteFileText("bad.bin", bytes.substr(0, cut));
            IndexEigMgr second_rotation;
            EigenMgr first_rotation_mgr;
            // Taken after both managers are built, so their construction does not count against
            // the read.
            const int64_t before = TheBitMgr().total();
            QuitCalled quit = ExpectQuit([&] {
                if (first_rotation)
                    first_rotation_mgr.ReadEigens("bad.bin", 20, -1, 1);
                else
                    second_rotation.ReadEigens("bad.bin", -1, 1);
            });
            EXPECT_EQ(quit.code, 7);
            EXPECT_EQ(quit.message, "ERROR: Rotation matrix file bad.bin holds " +
                                        std::to_string(cut) + " bytes, but its header promises " +
                                        std::to_string(bytes.size()));
            // The managers are still alive here, so memory taken by the failed read could not have
            // been hidden by their destructors.
            EXPECT_EQ(TheBitMgr().total(), before);
        }
    }
}

TEST_F(EigenMgrTest, ScalingLinesAreGatedByDebugLevel) {
    WriteSecondRotationFile("second.bin", {1, 2, {1}, {0}, {1.0f, -0.5f}});
    WriteFirstRotationFile("first.bin", {0, 1, {1}, {2.0f}});
    std::string text;
    {
        // IndexEigMgr reports its scaling at level 1 already, while EigenMgr stays silent at 1 and
        // reports at 2.
        TrainingLogCapture log(IndexEigMgrTrace.Debug, 1);
        IndexEigMgr second_rotation;
        second_rotation.ReadEigens("second.bin", -1, 1);
        EigenMgrTrace.Debug = 1;  // below its gate
        EigenMgr below;
        below.ReadEigens("first.bin", 20, -1, 1);
        EigenMgrTrace.Debug = 2;
        EigenMgr at_gate;
        at_gate.ReadEigens("first.bin", 20, -1, 1);
        // The level is global and would otherwise stay raised for later tests.
        EigenMgrTrace.Debug = 0;
        text = log.text();
    }
    // Two paragraphs and no third prove that the read below the gate wrote nothing. The "now"
    // values are 29491.2 divided by the largest magnitude, 1 and then 2. The 50x10 and 17x17 do
    // not follow the sizes of the files written here.
    EXPECT_EQ(text,
              "    Formerly scaled each 50x10 by 20274.165630, now 29491.200000\n\n"
              "    Formerly scaled each 17x17 by 81.096663, now 14745.600000\n\n");
}

}  // namespace
