/*
 * Checks how a run's inputs are read from small files written by the tests, and how the pool of Qx
 * bins is lent out and reused. Input that is too short and objects that cannot be made must end in
 * a quit, whose code and message are compared. The bins follow a cycle: Provide sets up enough of
 * them, Lend hands them out in order, and Restart makes them available again.
 */
#include "driver/run_inputs.h"

#include <gtest/gtest.h>

#include <vector>

#include "le_coding.h"
#include "quit_trap.h"
#include "tempdir.h"
#include "trees/qx.h"

namespace {

// A record is three 16-bit words, and the first in the file becomes entry 1, so that a distid
// indexes its own record. Entry 0 is all zeros and is not counted by distids().
TEST(RunInputs, FlpMapRecordsAfterAZeroRecord) {
    TempDir dir(true);
    std::string bytes;
    // Six words and one byte make 13 bytes: two whole records and a rest. The 65535 must come back
    // unsigned, not as -1.
    for (int v : {3, 7, 9, 65535, 1, 2}) PutLE16(bytes, v);
    bytes += '\x5a';  // a partial record is ignored
    WriteFileText("flp.map", bytes);
    RunInputs inputs;
    inputs.ReadFlpMap("flp.map");
    ASSERT_EQ(inputs.distids(), 2);
    EXPECT_EQ(inputs.flp(0).phone, 0);
    EXPECT_EQ(inputs.flp(0).second, 0);
    EXPECT_EQ(inputs.flp(1).phone, 3);
    EXPECT_EQ(inputs.flp(1).second, 7);
    EXPECT_EQ(inputs.flp(1).third, 9);
    EXPECT_EQ(inputs.flp(2).phone, 65535);
    EXPECT_EQ(inputs.flp(2).third, 2);

    // Past one read chunk, every record still lands in its entry.
    std::string many;
    for (int d = 1; d <= 2500; ++d) {
        PutLE16(many, d % 40 + 1);
        // The second word carries the record's own number, so a record that landed in a wrong
        // entry would show.
        PutLE16(many, d);
        PutLE16(many, 0);
    }
    WriteFileText("big.map", many);
    RunInputs big;
    big.ReadFlpMap("big.map");
    ASSERT_EQ(big.distids(), 2500);
    for (int d = 1; d <= 2500; ++d) ASSERT_EQ(big.flp(d).second, d);
    inputs.Release(0);
    big.Release(0);
}

TEST(RunInputs, PriorsOfEveryPhone) {
    TempDir dir(true);
    std::string bytes;
    for (float p : {0.5f, 0.25f, -3.0f}) PutFloat32(bytes, p);
    WriteFileText("priors.bin", bytes);
    RunInputs inputs;
    EXPECT_FALSE(inputs.has_priors());
    inputs.ReadPriors("priors.bin", 2);  // values after the phones' are ignored
    ASSERT_TRUE(inputs.has_priors());
    EXPECT_EQ(inputs.prior(0), 0.5f);
    EXPECT_EQ(inputs.prior(1), 0.25f);

    // The file holds three values. Asking for two leaves the -3 unread, while asking for four is a
    // failure, with no default for the missing one.
    RunInputs short_file;
    auto quit = CatchQuit([&] { short_file.ReadPriors("priors.bin", 4); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 11);
    EXPECT_EQ(quit->message, "ERROR: Can't read prior file priors.bin");
    inputs.Release(0);
    short_file.Release(0);
}

TEST(RunInputs, BinsOnlyGrowAndAreClearedWhenLent) {
    QxBins bins;
    bins.Provide(3);
    ASSERT_EQ(bins.count(), 3);
    Qx* first = bins.bin(0);
    bins.Provide(2);  // fewer leaves: the same bins
    EXPECT_EQ(bins.count(), 3);
    EXPECT_EQ(bins.bin(0), first);

    std::vector<int16_t> v(50, 9);
    // Bins are lent from the first on. This one gets a count of 1, a sum of 9 and double mode, all
    // of which would show below if lending did not clear it.
    Qx* lent = bins.Lend();
    ASSERT_EQ(lent, first);
    lent->Accumulate(v.data());
    lent->Compute_Moments();  // leaves it in double mode, as the pruning does
    EXPECT_NE(bins.Lend(), nullptr);
    EXPECT_NE(bins.Lend(), nullptr);
    EXPECT_EQ(bins.Lend(), nullptr);  // every bin lent
    EXPECT_EQ(bins.used(), 3);

    // Takes all bins back at once, so pointers lent earlier now alias bins that will be lent
    // again.
    bins.Restart();
    Qx* again = bins.Lend();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->count(), 0);
    EXPECT_EQ(again->usedoubles(), 0);
    EXPECT_EQ(again->integer_sum()[0], 0);

    bins.Provide(5);  // more leaves: new bins, all of dimension 50
    EXPECT_EQ(bins.count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bins.bin(i)->dimension(), 50);
    bins.Release();
    EXPECT_EQ(bins.count(), 0);
}

// The makers stand in for allocation and return null, so they must be set before the Provide or
// OpenForest that calls them.
TEST(RunInputs, ObjectsThatCannotBeMadeEndTheRunWithOne) {
    struct Makers {
        static Qx* NoQx() { return nullptr; }
        static QxForest* NoForest() { return nullptr; }
    };
    QxBins bins;
    bins.set_maker(&Makers::NoQx);
    auto bin_quit = CatchQuit([&] { bins.Provide(2); });
    ASSERT_TRUE(bin_quit.has_value());
    EXPECT_EQ(bin_quit->code, 1);
    EXPECT_EQ(bin_quit->message, "ERROR: Unable to allocate Qx bin");
    bins.Release();

    TempDir dir(true);
    // The file exists, though empty, so that a missing file cannot be what ends the run.
    WriteFileText("forest.bin", "");
    RunInputs inputs;
    inputs.set_forest_maker(&Makers::NoForest);
    auto quit = CatchQuit([&] { inputs.OpenForest("forest.bin"); });
    ASSERT_TRUE(quit.has_value());
    EXPECT_EQ(quit->code, 1);
    EXPECT_EQ(quit->message, "ERROR: Unable to allocate forest");
}

}  // namespace
