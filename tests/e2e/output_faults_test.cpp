// Outputs under failure. Every file operation of a small run fails in turn
// (the test build of the program, fault_main.cpp), the run is killed at
// every file operation and at random moments, and runs meet a file size
// limit of 0 and a full file system. Whatever happens, every means and
// covariance file is the old one, the new one, or absent where there was
// none, and a run that fails ends with its documented code and message.
//
// The return codes of the run, and the whole-run tests that reach them:
//   1    Options.HelpRequestsPrintBannerAndEndWithOne
//   2    Options.ParameterChecks, InputFailures.PreparationRefusals
//   3    AdapterRun.LabellingRunsOnTheAdapter
//   4    OutputFaults.EveryFailingOperation (a failed close)
//   5    RunSkeleton.NoArgumentFileEndsWithFiveAndNoOutput,
//        OutputFaults.EveryFailingOperation (a failed open)
//   6    OutputFaults.EveryFailingOperation (a failed read)
//   7    InputFailures.StatisticsPassRefusals, DamagedInputs.ListsRotationHeadersAndForest
//   9    InputFailures.PreparationRefusals,
//        OutputFaults.EveryFailingOperation (a failed open or read of the FLP map)
//   10   InputFailures.StatisticsPassRefusals
//   11   InputFailures.PreparationRefusals, DamagedInputs.ListsRotationHeadersAndForest,
//        OutputFaults.EveryFailingOperation (a failed read of the priors or the forest)
//   12   OutputFaults.EveryFailingOperation (a failed write, flush or rename),
//        OutputFaults.FileSizeLimitOfZero, OutputFaults.FullFileSystem
//   100  Options.MissingStanzaFileEndsWithHundred
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "corpus_run.h"
#include "log_text.h"
#include "member_names.h"
#include "parallel_runs.h"

#ifndef RAMULEX_FAULT_BIN
#error "RAMULEX_FAULT_BIN must name the test build of the program"
#endif

namespace {

namespace fs = std::filesystem;
namespace cp = corpus_paths;

using Outputs = std::map<std::string, std::string>;  // "means/synth.001" -> bytes

// Three phones; the first two have outputs of an earlier run, the third none.
CorpusOptions SmallCorpus() {
    CorpusOptions o;
    o.phones = 3;
    o.sentences = 3;
    o.frames = 40;
    o.leaves = 2;
    o.metric = "D-D";
    o.iterations = 3;
    return o;
}

Outputs OldOutputs() {
    Outputs old;
    for (int phone : {1, 2}) {
        old[MemberName(cp::kMeans, "synth", phone)] = "old means " + std::to_string(phone);
        old[MemberName(cp::kCovars, "synth", phone)] = "old covars " + std::to_string(phone);
    }
    return old;
}

// How the kept vector files are read.
enum class Reads {
    kMapped,
    kDescriptor,  // every mapping fails
};

// A run folder holding the corpus and the old outputs.
struct FaultRun {
    explicit FaultRun(const Corpus& corpus, int threads = 1, Reads reads = Reads::kMapped) {
        WriteCorpus(run.dir(), corpus);
        for (const auto& [name, bytes] : OldOutputs()) run.Write(name, bytes);
        run.SetProgram(RAMULEX_FAULT_BIN);
        run.SetEnv("RAMULEX_THREADS", std::to_string(threads));
        if (reads == Reads::kDescriptor) run.SetEnv("RAMULEX_IO_NO_MAP", "1");
    }
    ProgramRun run;
};

// The outputs of a run that nothing disturbs.
Outputs NewOutputs(const Corpus& corpus) {
    FaultRun r(corpus);
    EXPECT_EQ(r.run.Run().status, 0);
    Outputs fresh = OutputFiles(r.run);
    EXPECT_EQ(fresh.size(), 6u);
    return fresh;
}

// The file operations of that run.
int64_t OperationCount(const Corpus& corpus, int threads, Reads reads = Reads::kMapped) {
    FaultRun r(corpus, threads, reads);
    const std::string count = r.run.path("operations");
    r.run.SetEnv("RAMULEX_IO_COUNT", count);
    EXPECT_EQ(r.run.Run().status, 0);
    return std::stoll(ReadFileText(count));
}

// Every output is the old file, the new one, or absent where none was;
// temporaries may stay only where settled is false (after a kill).
void ExpectOldNewOrAbsent(const Outputs& now, const Outputs& fresh, bool settled) {
    const Outputs old = OldOutputs();
    for (const auto& [name, bytes] : fresh) {
        auto found = now.find(name);
        auto before = old.find(name);
        if (found == now.end()) {
            EXPECT_EQ(before, old.end()) << name << " was lost";
            continue;
        }
        const bool is_old = before != old.end() && found->second == before->second;
        EXPECT_TRUE(is_old || found->second == bytes) << name << " is torn";
    }
    for (const auto& [name, bytes] : now) {
        if (fresh.count(name) != 0) continue;
        EXPECT_FALSE(settled) << name << " is left over";
        EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".tmp") << name;
    }
}

// The message of an injected failure for its code: the operation, the file
// (never a temporary) and the cause of the injected error.
void ExpectInjectedFailure(const RunResult& result, const std::string& errors) {
    static const std::map<int, std::regex> forms = {
        {4, std::regex("Close failed for (\\S+) - (rc|errno)=5")},
        {5, std::regex("Open failed for (\\S+) - file access violation")},
        {6, std::regex("Read failed for (\\S+) - errno=5")},
        {12, std::regex("Write failed for (\\S+) - (no space left on device|rc=5|errno=5)|"
                        "Open failed for (\\S+) - file access violation")},
        // The inputs read without FioMgr.
        {9, std::regex("ERROR: can't open file flpmap.bin|"
                       "ERROR: Size of FLP map does match what was read in flpmap.bin")},
        {11, std::regex("ERROR: Can't (open|read) prior file priors.bin|"
                        "ERROR: Can't open flp tree file forest.bin|"
                        "ERROR: Unable to read forest")},
    };
    const std::string message = QuitMessage(result.out);
    auto form = forms.find(result.status);
    ASSERT_NE(form, forms.end()) << result.status << ": " << result.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(message, match, form->second)) << message;
    EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
    EXPECT_EQ(result.out, QuitOutput(message, result.status));
    EXPECT_NE(errors.find("Error Condition          " + message + "\n"), std::string::npos);
}

// What a run left behind.
struct Left {
    RunResult result;
    Outputs outputs;
    std::string errors;  // error.log
    RunResult again;     // the next run's
    Outputs outputs_again;
};

Left LeftBy(const ProgramRun& run, const RunResult& result) {
    Left left;
    left.result = result;
    left.outputs = OutputFiles(run);
    if (run.Exists("error.log")) left.errors = run.Read("error.log");
    return left;
}

// Every operation fails in turn, with the kept vector files mapped and
// with every mapping failed; a failed mapping itself leaves the reads to the
// descriptor and the run succeeds. On one thread the two kinds of runs meet
// the same operations in the same order, so each failure ends both alike.
TEST(OutputFaults, EveryFailingOperation) {
    const Corpus corpus = BuildCorpus(SmallCorpus());
    const Outputs fresh = NewOutputs(corpus);
    std::set<int> codes;
    std::map<Reads, std::vector<Left>> one_thread;
    for (Reads reads : {Reads::kMapped, Reads::kDescriptor})
        for (int threads : {1, 4}) {
            const int64_t count = OperationCount(corpus, threads, reads);
            ASSERT_GT(count, 50);
            // On several threads the order of the operations varies a little.
            std::vector<Left> runs(static_cast<size_t>(threads == 1 ? count : count + 8) + 1);
            InParallel(runs.size(), [&] {
                return [&](size_t n) {
                    FaultRun r(corpus, threads, reads);
                    r.run.SetEnv("RAMULEX_IO_FAULT", std::to_string(n));
                    runs[n] = LeftBy(r.run, r.run.Run());
                };
            });
            if (threads == 1) one_thread[reads] = runs;
            for (size_t n = 0; n < runs.size(); ++n) {
                SCOPED_TRACE(std::string(reads == Reads::kMapped ? "mapped" : "descriptor reads") +
                             ", threads " + std::to_string(threads) + ", operation " +
                             std::to_string(n) + " of " + std::to_string(count));
                const Left& left = runs[n];
                ExpectOldNewOrAbsent(left.outputs, fresh, true);
                codes.insert(left.result.status);
                if (left.result.status == 0) {
                    // Beyond the run's operations, or a failure that cannot harm
                    // (making a rename last where the folder cannot be opened).
                    EXPECT_EQ(left.outputs, fresh);
                    continue;
                }
                ExpectInjectedFailure(left.result, left.errors);
            }
        }
    EXPECT_EQ(codes, (std::set<int>{0, 4, 5, 6, 9, 11, 12}));
    const std::vector<Left>& mapped = one_thread[Reads::kMapped];
    const std::vector<Left>& read = one_thread[Reads::kDescriptor];
    ASSERT_EQ(mapped.size(), read.size());
    int successes_only_mapped = 0;
    for (size_t n = 0; n < mapped.size(); ++n) {
        SCOPED_TRACE("operation " + std::to_string(n));
        // The mapping that fails here has failed already in the other run.
        if (mapped[n].result.status == 0 && read[n].result.status == 0) continue;
        EXPECT_EQ(mapped[n].result.status, read[n].result.status);
        EXPECT_EQ(mapped[n].result.out, read[n].result.out);
        EXPECT_EQ(MaskDates(mapped[n].errors), MaskDates(read[n].errors));
        EXPECT_EQ(mapped[n].outputs, read[n].outputs);
        if (mapped[n].result.status == 0) ++successes_only_mapped;
    }
    EXPECT_EQ(successes_only_mapped, 0);
}

// Killed at every file operation of a run: every output old, new or absent,
// and the next run puts every new output in place and leaves no temporary.
TEST(OutputFaults, KilledAtEveryOperation) {
    const Corpus corpus = BuildCorpus(SmallCorpus());
    const Outputs fresh = NewOutputs(corpus);
    const int64_t count = OperationCount(corpus, 1);
    std::vector<Left> runs(static_cast<size_t>(count));
    InParallel(runs.size(), [&] {
        return [&](size_t n) {
            FaultRun r(corpus);
            r.run.SetEnv("RAMULEX_IO_KILL", std::to_string(n));
            runs[n] = LeftBy(r.run, r.run.Run());
            r.run.SetProgram(RAMULEX_BIN);
            runs[n].again = r.run.Run();
            runs[n].outputs_again = OutputFiles(r.run);
        };
    });
    for (size_t n = 0; n < runs.size(); ++n) {
        SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(count));
        EXPECT_EQ(runs[n].result.status, -1);
        ExpectOldNewOrAbsent(runs[n].outputs, fresh, false);
        EXPECT_EQ(runs[n].again.status, 0);
        EXPECT_EQ(runs[n].outputs_again, fresh);
    }
}

// SIGKILL at random moments of a run of a larger corpus on several threads.
TEST(OutputFaults, KilledAtRandomMoments) {
    CorpusOptions options = SmallCorpus();
    options.phones = 6;
    options.sentences = 20;
    options.frames = 200;
    options.leaves = 4;
    options.iterations = 5;
    const Corpus corpus = BuildCorpus(options);
    Outputs fresh;
    std::chrono::microseconds whole{0};
    {
        FaultRun r(corpus, 4);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(r.run.Run().status, 0);
        whole = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        fresh = OutputFiles(r.run);
    }
    std::mt19937 random(20);
    std::uniform_int_distribution<int64_t> moment(0, whole.count());
    for (int trial = 0; trial < 12; ++trial) {
        const auto delay = std::chrono::microseconds(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " +
                     std::to_string(whole.count()));
        FaultRun r(corpus, 4);
        const pid_t pid = r.run.Start();
        std::this_thread::sleep_for(delay);
        r.run.Finish(pid, true);
        ExpectOldNewOrAbsent(OutputFiles(r.run), fresh, false);
    }
}

// A run after `ulimit -f 0`: the first write fails as a write, naming the
// file, and the old outputs stay.
TEST(OutputFaults, FileSizeLimitOfZero) {
    FaultRun r(BuildCorpus(SmallCorpus()));
    r.run.SetProgram(RAMULEX_BIN);
    r.run.SetFileSizeLimit(0);
    const RunResult result = r.run.Run();
    EXPECT_EQ(result.status, 12);
    EXPECT_NE(result.out.find("  Status: Write failed for means/synth.001 - rc=27 -- RC = 12\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(OutputFiles(r.run), OldOutputs());
}

// The means folder on a small file system that is full: the new version
// cannot be written, and the old outputs stay.
TEST(OutputFaults, FullFileSystem) {
    FaultRun r(BuildCorpus(SmallCorpus()));
    r.run.SetProgram(RAMULEX_BIN);
    const std::string means = r.run.path(cp::kMeans);
    const std::string saved = r.run.path("saved");
    fs::rename(means, saved);
    fs::create_directory(means);
    if (mount("tmpfs", means.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    for (const auto& entry : fs::directory_iterator(saved))
        fs::copy_file(entry.path(), means + "/" + entry.path().filename().string());
    {
        std::string filler(4096, 'f');
        FILE* file = std::fopen((means + "/filler").c_str(), "w");
        while (file != nullptr &&
               std::fwrite(filler.data(), 1, filler.size(), file) == filler.size())
            ;
        if (file != nullptr) std::fclose(file);
    }
    const RunResult result = r.run.Run();
    Outputs now = OutputFiles(r.run);
    now.erase("means/filler");
    umount(means.c_str());
    EXPECT_EQ(result.status, 12);
    EXPECT_EQ(result.out,
              QuitOutput("Write failed for means/synth.001 - no space left on device", 12));
    EXPECT_EQ(now, OldOutputs());
}

}  // namespace
