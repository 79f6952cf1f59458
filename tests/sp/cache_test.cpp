// The vector cache, the prototype download and the reading of the results.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "host_rig.h"
#include "sp/layout.h"
#include "sp/recorder.h"
#include "sp/spapi.h"

namespace {

// Looks the memory up again on each call, so once a second rig is built for the same SP the words
// returned are those of the newer rig. The pointer is dereferenced unchecked, so sp must number an
// adapter that has a memory.
board::AdapterMemory& Adapter(int16_t sp = 1) {
    return *board::TheBoard().memory(sp);
}

// Stores the low half at the lower address, the order in which BinCache takes 32-bit sums: 0x12345
// puts 0x2345 at address and 0x0001 at address + 1.
void Put32(uint32_t address, uint32_t value) {
    Adapter().data[address] = static_cast<uint16_t>(value);
    Adapter().data[address + 1] = static_cast<uint16_t>(value >> 16);
}

void Put64(uint32_t address, uint64_t value) {
    Put32(address, static_cast<uint32_t>(value));
    Put32(address + 2, static_cast<uint32_t>(value >> 32));
}

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the cache operations at the limit and one past it. The cases build on one another:
// labelling needs the vectors LoadCache copied and the prototypes downloaded here, and binning
// reads the sums that labelling left, so their order in the table matters.
TEST(AdapterCacheTest, AtMost20000VectorsEach) {
    HostRig rig(SpLine(1), {.vectors = 20000});
    rig.protos.set_in_use(2);
    rig.FillProto(0, -100);
    rig.FillProto(1, 100);
    for (int32_t v = 0; v < 20000; ++v) rig.Fill(v, static_cast<int16_t>(v % 2 == 0 ? -90 : 90));
    rig.dst.CreateCache(20000);
    rig.dst.DownloadProtos(0.0f, 0.0f);
    int32_t moves = -1;
    struct Case {
        const char* what;
        std::function<void(int32_t)> op;
        const char* message;
    } cases[] = {
        {"LoadCache", [&](int32_t n) { rig.dst.LoadCache(n); },
         "ERROR: Can't use SP for clustering more than 20000 vectors"},
        {"LabelCache", [&](int32_t n) { moves = rig.dst.LabelCache(n); },
         "ERROR: Can't use SP for labeling more than 20000 vectors"},
        {"BinCache", [&](int32_t n) { rig.dst.BinCache(n); },
         "ERROR: Can't use SP for binning more than 20000 vectors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CatchQuit([&] { c.op(20000); }).has_value());
        // Recording starts after the accepted call, so an empty recording shows that the refusal
        // comes before the library is called at all.
        TheRecorder().Start();
        const QuitCalled quit = ExpectQuit([&] { c.op(20001); });
        EXPECT_EQ(TheRecorder().Stop(), "");
        EXPECT_EQ(quit.code, 7);
        EXPECT_EQ(quit.message, c.message);
    }
    EXPECT_EQ(moves, 20000);
    EXPECT_EQ(rig.dst.moves(), 20000);
    EXPECT_EQ(rig.dst.proto_counts()[0], 10000);
    // 10000 vectors of 90 on band 49; the adapter holds twice that sum, 1800000, and BinCache
    // halves it.
    EXPECT_EQ(rig.dst.mean_bin(1)[49], 900000);

    // The vector limit is tested before the prototype link.
    DstMgrG unlinked;
    QuitCalled quit = ExpectQuit([&] { unlinked.BinCache(20001); });
    EXPECT_EQ(quit.message, "ERROR: Can't use SP for binning more than 20000 vectors");
    quit = ExpectQuit([&] { unlinked.BinCache(5); });
    EXPECT_EQ(quit.code, 7);
    EXPECT_EQ(quit.message, "Must attach protos before binning vectors");
}

// ClearCache and LabelCache word the same two failures differently, so the message tells which one
// quit. The number after @ has two meanings: for a wait it is the command, 2 clearing and 3
// labelling, while for an enable it counts the calls, so enable-fails=5@2 lets ClearCache pass and
// stops LabelCache.
TEST(AdapterCacheTest, InterruptFailuresOfClearingAndLabelling) {
    struct Case {
        const char* fault;
        const char* message;
    } cases[] = {
        {"enable-fails=4", "Dstmgrg: Error on SP interrupt enable"},
        {"wait-times-out@2", "DstMgrG: SP interrupt time out"},
        {"enable-fails=5@2", "ERROR: rc 5 enabling interrupt for 2"},
        {"wait-times-out@3", "Interrupt timeout for SP 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        HostRig rig(SpLine(2, c.fault));
        rig.protos.set_in_use(1);
        rig.FillProto(0, 0);
        rig.dst.CreateCache(8);
        ASSERT_EQ(rig.dst.adapter().sp, 2);
        const QuitCalled quit = ExpectQuit([&] {
            rig.dst.ClearCache();
            rig.dst.DownloadProtos(0.0f, 0.0f);
            rig.dst.LabelCache(4);
        });
        EXPECT_EQ(quit.code, 3);
        EXPECT_EQ(quit.message, c.message);
    }
}

// Covers both storage kinds: 8 slots give contiguous storage, copied in one block, and 40961 slots
// give storage copied one vector at a time. In both cases the clearing command has to finish
// before the copy begins.
TEST(AdapterCacheTest, LoadCacheClearsThenCopiesByStorageKind) {
    for (int32_t slots : {8, 40961}) {
        SCOPED_TRACE(slots);
        HostRig rig(SpLine(1), {.vectors = slots});
        for (int32_t v = 0; v < 5; ++v)
            for (int b = 0; b < 50; ++b) rig.vectors.row(v)[b] = static_cast<int16_t>(v * 100 - b);
        rig.dst.CreateCache(slots);
        Adapter().labels[0] = 2;
        TheRecorder().Start();
        rig.dst.LoadCache(5);
        const std::string calls = TheRecorder().Stop();

        const bool contiguous = rig.vectors.kind() == storage::kContiguous;
        EXPECT_EQ(contiguous, slots == 8);
        // Position 0 rather than merely found: nothing may precede the interrupt enable. Word 512
        // takes the command, 2 for clearing, and the block write to address 0 follows the wait.
        EXPECT_EQ(calls.find("sp_enable_int(1, 0) = 0\nsp_control(1, 2) = 0\n"
                             "sp_wdata(1, 512, 2) = 0\nsp_wait_int(1, 3) = 0\n"
                             "sp_control(1, 3) = 0\nsp_wmspmb(1, 0, "),
                  0u)
            << calls;
        EXPECT_EQ(Occurrences(calls, "sp_wmspmb("), contiguous ? 1 : 5);
        if (!contiguous) {
            EXPECT_NE(calls.find("sp_wmspmb(1, 200, 50: "), std::string::npos);
        }
        EXPECT_EQ(Adapter().labels[0], 0);
        int32_t wrong = 0;
        for (int32_t v = 0; v < 5; ++v)
            for (int b = 0; b < 50; ++b)
                wrong += Adapter().mspm[v * 50 + b] != static_cast<uint16_t>(v * 100 - b);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Adapter().mspm[250], 0);
    }
}

// Follows the conversion of covariances into 16-bit words: a constant is (factor - smallest
// factor) * A, a weight is sqrt(inverse variance) * B, both rounded and capped at 32767. A and B
// are fixed by the first Gaussian download and kept from then on.
TEST(AdapterCacheTest, GaussianDownloadInFixedPoint) {
    HostRig rig(SpLine(1), {.prototypes = 3});
    rig.protos.set_in_use(3);
    for (int32_t i = 0; i < 3; ++i) rig.FillProto(i, static_cast<int16_t>(10 * i - 7));
    for (int32_t i = 0; i < 3; ++i)
        for (int b = 0; b < 50; ++b) rig.cluster.row(i)[b] = 1e-10f;
    float* cov = rig.cluster.row(0);
    cov[0] = 0.0f;     // weight 0
    cov[1] = 1.0f;     // 1131370.8: written as 32767
    cov[2] = 2.5e-9f;  // 56.568...: 57
    rig.cluster.factors()[0] = 5.0f;
    rig.cluster.factors()[1] = 2.0f;     // the smallest: constant 0
    rig.cluster.factors()[2] = 4002.0f;  // 37252.9: written as 32767
    rig.dst.AttachLabellingCovars(&rig.cluster);
    rig.dst.CreateCache(8);

    // Euclidean downloads leave the scales to the first Gaussian one.
    rig.dst.AttachLabellingCovars(nullptr);
    // The exact recording matters: a Euclidean download writes the prototype count and the means,
    // 50 words apart from 604 on, and no constants or weights.
    TheRecorder().Start();
    rig.dst.DownloadProtos(0.5f, 0.25f);
    EXPECT_EQ(TheRecorder().Stop(),
              "sp_wdata(1, 516, 3) = 0\n"
              "sp_wdatab(1, 604, 50: -7*50) = 0\n"
              "sp_wdatab(1, 654, 50: 3*50) = 0\n"
              "sp_wdatab(1, 704, 50: 13*50) = 0\n");
    EXPECT_TRUE(rig.dst.adapter().scales_pending);

    rig.dst.AttachLabellingCovars(&rig.cluster);
    rig.dst.DownloadProtos(0.0f, 0.0f);
    EXPECT_FALSE(rig.dst.adapter().scales_pending);
    EXPECT_DOUBLE_EQ(rig.dst.adapter().constant_scale, 9.313225746154785);
    EXPECT_DOUBLE_EQ(rig.dst.adapter().weight_scale, 1131370.849898476);
    auto word = [](uint32_t address) { return static_cast<int16_t>(Adapter().data[address]); };
    EXPECT_EQ(word(layout::kProtoCount), 3);
    EXPECT_EQ(word(layout::kMeans + 50), 3);
    EXPECT_EQ(word(layout::kConstants + 0), 28);  // 3 * 9.3132 = 27.94
    EXPECT_EQ(word(layout::kConstants + 1), 0);
    EXPECT_EQ(word(layout::kConstants + 2), 32767);
    EXPECT_EQ(word(layout::kWeights + 0), 0);
    EXPECT_EQ(word(layout::kWeights + 1), 32767);
    EXPECT_EQ(word(layout::kWeights + 2), 57);
    EXPECT_EQ(word(layout::kWeights + 3), 11);        // 1e-5 * B = 11.31
    EXPECT_EQ(word(layout::kWeights + 50 + 49), 11);  // prototype 1, band 49

    // Computed once: other scale factors later change nothing.
    rig.dst.DownloadProtos(0.5f, 0.25f);
    EXPECT_DOUBLE_EQ(rig.dst.adapter().constant_scale, 9.313225746154785);
    EXPECT_EQ(rig.dst.adapter().first_scale, 0.5f);
    EXPECT_EQ(word(layout::kConstants + 0), 28);

    // Other factors: B^2 / A = 2^37 whatever they are. With t = 0.5 * 2^-9 * 4
    // = 2^-8: A = 0.5 / (8e-6 * 2^16), B = sqrt(0.5) / (0.00025 * 2^8 / 32768).
    HostRig other(SpLine(1));
    other.protos.set_in_use(1);
    other.FillProto(0, 0);
    for (int b = 0; b < 50; ++b) other.cluster.row(0)[b] = 1.0f / 256;
    other.cluster.factors()[0] = 1.0f;
    other.dst.AttachLabellingCovars(&other.cluster);
    other.dst.CreateCache(8);
    other.dst.DownloadProtos(0.5f, 0.001953125f);
    const double a = other.dst.adapter().constant_scale;
    const double b = other.dst.adapter().weight_scale;
    EXPECT_DOUBLE_EQ(a, 0.95367431640625);
    EXPECT_DOUBLE_EQ(b, 362038.6719675124);
    // The adapter's program adds the constant to (w * (x - mean))^2 >> 37. With w = B * sqrt(c)
    // that term is B^2 / 2^37 * c * (x - mean)^2, so B^2 / A = 2^37 puts it on the scale A that
    // the constants have; another ratio would weigh the two parts of the distance wrongly.
    EXPECT_NEAR(b * b / a / std::ldexp(1.0, 37), 1.0, 1e-12);
    EXPECT_EQ(word(layout::kWeights + 7), 22627);  // 362038.67 / 16 = 22627.4
    // A lone prototype has the smallest factor itself, so its constant is (1 - 1) * A = 0.
    EXPECT_EQ(word(layout::kConstants), 0);
}

// Plants result words by hand instead of labelling, which allows extremes that eight vectors could
// not produce, and checks how BinCache decodes them with and without output covariances.
TEST(AdapterCacheTest, BinCacheReadsTheResultWords) {
    for (int output : {1, 0}) {
        SCOPED_TRACE(output);
        HostRig rig(SpLine(1), {.output = output});
        rig.protos.set_in_use(2);
        rig.dst.CreateCache(8);
        rig.dst.ClearBins();
        Adapter().data[layout::kCounts] = 3;
        Adapter().data[layout::kCounts + 1] = 65535;          // word 595
        Put32(layout::kMeanSums, static_cast<uint32_t>(-7));  // words 1614, 1615
        Put32(layout::kMeanSums + 100, 0x12345);              // words 1714, 1715
        Put32(layout::kMeanSums + 198, static_cast<uint32_t>(-2147483647 - 1));
        Put64(layout::kSquareSums, 0x0000000500000007ull);    // words 2614 to 2617
        Put64(layout::kSquareSums + 200, 0x123456789ABCull);  // words 2814 to 2817
        Put64(layout::kSquareSums + 4 * 99, 0xFFFFFFFFull);   // prototype 1, band 49
        TheRecorder().Start();
        rig.dst.BinCache(8);
        const std::string calls = TheRecorder().Stop();

        EXPECT_EQ(rig.dst.proto_counts()[0], 3);
        EXPECT_EQ(rig.dst.proto_counts()[1], -1);
        // Halving cuts toward zero: -7 / 2 gives -3, where an arithmetic shift would give -4.
        EXPECT_EQ(rig.dst.mean_bin(0)[0], -3);
        EXPECT_EQ(rig.dst.mean_bin(1)[0], 0x12345 / 2);
        EXPECT_EQ(rig.dst.mean_bin(1)[49], -1073741824);
        EXPECT_EQ(rig.dst.mean_bin(0)[1], 0);
        EXPECT_EQ(Occurrences(calls, "sp_rldata("), 100);
        EXPECT_EQ(Occurrences(calls, "sp_rdata("), 2);
        EXPECT_NE(calls.find("sp_rdata(1, 595) = 0, read -1\n"), std::string::npos);
        EXPECT_EQ(Occurrences(calls, "sp_rldatab("), output == 1 ? 100 : 0);
        if (output == 0) continue;
        EXPECT_EQ(rig.dst.integer_covar_bin(0)[0], 0x0000000500000007ll);
        EXPECT_EQ(rig.dst.integer_covar_bin(1)[0], 0x123456789ABCll);
        // The packed lower triangle holds diagonal element b at b * (b + 3) / 2; for band 49 that
        // is 1274, the last of 1275 entries.
        EXPECT_EQ(rig.dst.integer_covar_bin(1)[49 * 52 / 2], 0xFFFFFFFFll);
        // Only the diagonal is read; the rest keeps what ClearBins left.
        EXPECT_EQ(rig.dst.integer_covar_bin(0)[1], 0);
        EXPECT_EQ(rig.dst.integer_covar_bin(1)[1274 - 1], 0);
        // The 64-bit sum comes as two 32-bit halves, low first: 0x56789ABC = 1450744508 and 0x1234
        // = 4660.
        EXPECT_NE(calls.find("sp_rldatab(1, 2814, 2) = 0, read 1450744508 4660\n"),
                  std::string::npos);
    }
}

}  // namespace
