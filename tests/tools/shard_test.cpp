// ramulex-shard: the split by work, the refusals of plan, and a 3-shard run
// of a 12-phone corpus on each engine, whose outputs must be those of one
// run, byte for byte; a damaged shard, named by gather and rerun alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "corpus.h"
#include "member_names.h"
#include "shard/shard_plan.h"
#include "shell_command.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

using Result = ShellResult;

Result Shell(const std::string& command) {
    return RunShell(command, true);
}

// Both go into the command lines unquoted, so they must be paths without spaces or other
// characters that the shell interprets.
const std::string kShard = RAMULEX_SHARD;
const std::string kProgram = RAMULEX_PROGRAM;

// Keys are the folder and the file name, so comparing two of these maps checks at once that the
// same files exist and that their bytes agree. Both folders must exist, since directory_iterator
// throws on a missing one.
std::map<std::string, std::string> Outputs(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"means", "covars"})
        for (const auto& e : fs::directory_iterator(fs::path(dir) / folder))
            files[std::string(folder) + "/" + e.path().filename().string()] =
                ReadFileText(e.path().string());
    return files;
}

// Empties the two folders but keeps them, since Outputs iterates over both.
void ClearOutputs(const std::string& dir) {
    for (const char* folder : {"means", "covars"})
        for (const auto& e : fs::directory_iterator(fs::path(dir) / folder)) fs::remove(e.path());
}

TEST(ShardSplit, LargestFirstOntoTheLeastLoadedKeepsShardsWithinATenthOfTheMean) {
    // 40 phones whose work spreads evenly over a 10x range.
    std::vector<PhoneWork> phones;
    // Work runs from 10 for phone 1 to 100 for phone 40 in equal steps, 2200 in all, so the mean
    // of three shards is about 733 and the largest may reach about 807.
    for (int32_t p = 1; p <= 40; ++p) phones.push_back({p, 0, 0, 10.0 + 90.0 * (p - 1) / 39.0});
    const std::vector<ShardPlan> shards = SplitByWork(phones, 3);
    ASSERT_EQ(shards.size(), 3u);
    double total = 0, largest = 0;
    std::vector<int32_t> all;
    for (const ShardPlan& s : shards) {
        total += s.work;
        largest = std::max(largest, s.work);
        // Work rises with the phone number here, so handing out the largest first visits the
        // phones in falling order; the lists must come back in rising order all the same.
        EXPECT_TRUE(std::is_sorted(s.phones.begin(), s.phones.end()));
        all.insert(all.end(), s.phones.begin(), s.phones.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 40u);
    // Forty sorted entries that equal 1 to 40 show that each phone sits in exactly one shard, with
    // none lost or doubled.
    for (int32_t p = 1; p <= 40; ++p) EXPECT_EQ(all[static_cast<size_t>(p - 1)], p);
    EXPECT_LE(largest, 1.1 * total / 3) << largest << " against a mean of " << total / 3;
}

// One unsharded run is made for the whole suite and its outputs are kept in expected_; each test
// then works on a fresh copy of the same corpus. The order within a run is Plan, Engine, Gather,
// which hand over to each other through the shards() folder.
class ShardRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        reference_ = new TempDir;
        CorpusOptions o;
        o.phones = 12;
        o.leaves = 4;
        o.sentences = 24;
        o.frames = 150;
        o.seed = 5;
        o.metric = "D-D";
        GenerateCorpus(reference_->file("run"), o);
        // The program gets no arguments, so the change of folder is what points it at the corpus.
        const Result one = Shell("cd " + reference_->file("run") + " && " + kProgram);
        ASSERT_EQ(one.status, 0) << one.out;
        expected_ = new std::map<std::string, std::string>(Outputs(reference_->file("run")));
        // 12 phones with one file each in means and covars make 24.
        ASSERT_EQ(expected_->size(), 24u);
        // The reference corpus without outputs, for each test to copy.
        ClearOutputs(reference_->file("run"));
        // The logs of the reference run go as well, so a log found in a test's copy comes from
        // that test.
        fs::remove_all(reference_->file("run/logfiles"));
        fs::create_directories(reference_->file("run/logfiles"));
    }
    static void TearDownTestSuite() {
        delete expected_;
        delete reference_;
    }
    // run() does not exist yet, so the recursive copy creates it with the contents of the
    // reference folder.
    void SetUp() override { fs::copy(reference_->file("run"), run(), fs::copy_options::recursive); }
    std::string run() const { return dir_.file("run"); }
    std::string shards() const { return dir_.file("shards"); }
    Result Plan(int k = 3) const {
        return Shell(kShard + " plan " + run() + " " + shards() + " " + std::to_string(k));
    }
    Result Engine(const std::string& engine, const std::string& more = "") const {
        return Shell(kShard + " run " + shards() + " --engine " + engine + " " + more);
    }
    Result Gather() const { return Shell(kShard + " gather " + shards()); }

    // Shared by the tests of the suite, which must only read them: a change to the reference
    // folder would reach the copies of later tests.
    static TempDir* reference_;
    static std::map<std::string, std::string>* expected_;
    TempDir dir_;
};
TempDir* ShardRun::reference_ = nullptr;
std::map<std::string, std::string>* ShardRun::expected_ = nullptr;

TEST_F(ShardRun, LocalShardsGiveTheBytesOfOneRun) {
    ASSERT_EQ(Plan().status, 0);
    const Result r = Engine("local");
    EXPECT_EQ(r.status, 0) << r.out;
    const Result g = Gather();
    EXPECT_EQ(g.status, 0) << g.out;
    // The comparison reads the run folder, not the shard folders, so the outputs of the shards
    // must have arrived there by now.
    EXPECT_EQ(Outputs(run()), *expected_);
    // Each shard kept a log and a return code of its own.
    for (const char* shard : {"000", "001", "002"}) {
        EXPECT_EQ(ReadFileText(shards() + "/" + shard + "/rc"), "0\n");
        EXPECT_TRUE(FileExists(shards() + "/" + shard + "/logfiles/synth.log"));
    }
    EXPECT_NE(ReadFileText(shards() + "/training.log").find("==== shard 002: phones"),
              std::string::npos);
}

TEST_F(ShardRun, ParallelShardsGiveTheBytesOfOneRun) {
    if (Shell("command -v parallel").status != 0)
        GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
    ASSERT_EQ(Plan().status, 0);
    const Result r = Engine("parallel", "--jobs 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Gather().status, 0);
    EXPECT_EQ(Outputs(run()), *expected_);
}

TEST_F(ShardRun, SlurmJobArrayGivesTheBytesOfOneRun) {
    const std::string cluster = dir_.file("slurm");
    const Result up = Shell(std::string(RAMULEX_SLURM_CLUSTER) + " start " + cluster + " 3");
    // Status 3 from the cluster script is taken as a reason to skip, with the explanation in out;
    // any other nonzero status fails the test.
    if (up.status == 3) GTEST_SKIP() << up.out;
    ASSERT_EQ(up.status, 0) << up.out;
    ASSERT_EQ(Plan().status, 0);
    // Placed before a command, the assignment reaches the environment of that command alone. The
    // trailing space separates the two.
    const std::string conf = "SLURM_CONF=" + cluster + "/slurm.conf ";
    // Without --wait the command could return before the job array is done, and Gather would look
    // too early.
    const Result r = Shell(conf + kShard + " run " + shards() + " --engine slurm --wait");
    // The cluster is stopped before the result is checked, so a failed run does not leave it up.
    Shell(std::string(RAMULEX_SLURM_CLUSTER) + " stop " + cluster);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string job = ReadFileText(shards() + "/job.sbatch");
    EXPECT_NE(job.find("#SBATCH --array=0,1,2"), std::string::npos) << job;
    EXPECT_NE(job.find("RAMULEX_THREADS=${SLURM_CPUS_PER_TASK"), std::string::npos) << job;
    EXPECT_EQ(Gather().status, 0);
    EXPECT_EQ(Outputs(run()), *expected_);
}

TEST_F(ShardRun, ADamagedShardIsNamedAndRerunAloneCompletesTheSet) {
    ASSERT_EQ(Plan().status, 0);
    // Phone 5's alignment loses its second half: its shard quits.
    const std::string align = MemberName(run() + "/align", "synth", 5);
    const std::string whole = ReadFileText(align);
    // The full text stays in whole, because the rerun below needs the file restored.
    WriteFileText(align, whole.substr(0, whole.size() / 2));
    EXPECT_NE(Engine("local").status, 0);
    const Result g = Gather();
    EXPECT_EQ(g.status, 1);
    std::string failed;
    // Which shard holds phone 5 depends on the split by work, so the test finds it from the return
    // codes.
    for (const char* shard : {"000", "001", "002"})
        if (ReadFileText(shards() + "/" + shard + "/rc") != "0\n") failed = shard;
    ASSERT_FALSE(failed.empty());
    EXPECT_NE(g.out.find("shard " + failed + " (phones"), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("failed with return code"), std::string::npos) << g.out;
    // stoi drops the leading zeros: folder 001 becomes --shard 1, the form in which gather must
    // print the command.
    const std::string rerun = "--engine local --shard " + std::to_string(std::stoi(failed));
    EXPECT_NE(g.out.find(rerun), std::string::npos) << g.out;
    // The other shards' outputs are there and right.
    for (const auto& [name, bytes] : Outputs(run())) EXPECT_EQ(bytes, expected_->at(name)) << name;

    WriteFileText(align, whole);
    EXPECT_EQ(Engine("local", "--shard " + std::to_string(std::stoi(failed))).status, 0);
    EXPECT_EQ(Gather().status, 0);
    EXPECT_EQ(Outputs(run()), *expected_);
}

TEST_F(ShardRun, ANestedCleanListFolderGetsOneAddedLine) {
    fs::create_directories(run() + "/lists");
    fs::rename(run() + "/cleansnt", run() + "/lists/cleansnt");
    std::string train = ReadFileText(run() + "/train.dat");
    // 10 is the length of -pcleansnt. The option must be present in train.dat, since replace
    // throws when find returns npos.
    train.replace(train.find("-pcleansnt"), 10, "-plists/cleansnt");
    WriteFileText(run() + "/train.dat", train);
    ASSERT_EQ(Plan().status, 0);
    const std::string shard_train = ReadFileText(shards() + "/000/train.dat");
    // The shard keeps the text of the run's train.dat, nested path included, and the extra option
    // is a single line at its end.
    EXPECT_EQ(shard_train, train + "-pshard-cleansnt\n");
    EXPECT_EQ(Engine("local").status, 0);
    EXPECT_EQ(Gather().status, 0);
    EXPECT_EQ(Outputs(run()), *expected_);
}

// Phone 5's frames are all the same: the pruning throws it away and it has
// no outputs, which the report over the shards tells from a missing phone.
TEST(ShardGather, APhoneThrownAwayIsNotMissing) {
    TempDir dir;
    CorpusOptions o;
    o.phones = 6;
    o.leaves = 3;
    o.sentences = 12;
    o.frames = 150;
    Corpus c = BuildCorpus(o);
    const Frame same = c.sentences[0].frames[0];
    // Clusters are numbered from 1 while flp is indexed from 0, so entry 0 is passed on as cluster
    // 1.
    for (size_t i = 0; i < c.flp.size(); ++i)
        if (c.flp[i].phone == 5) SetClusterFrames(c, static_cast<uint16_t>(i + 1), same);
    WriteCorpus(dir.file("run"), c);
    const std::string shards = dir.file("shards");
    ASSERT_EQ(Shell(kShard + " plan " + dir.file("run") + " " + shards + " 3").status, 0);
    ASSERT_EQ(Shell(kShard + " run " + shards + " --engine local").status, 0);
    EXPECT_FALSE(FileExists(MemberName(dir.file("run/means"), "synth", 5)));
    const Result g = Shell(kShard + " gather " + shards);
    EXPECT_EQ(g.status, 0) << g.out;
    // The four counts add up to the 6 phones, and a phone thrown away leaves the exit status at 0.
    EXPECT_NE(g.out.find("6 phones: 5 trained, 0 skipped, 1 thrown away, 0 missing"),
              std::string::npos)
        << g.out;
    EXPECT_NE(g.out.find("singular: the pruning throws its distribution away"), std::string::npos)
        << g.out;
    // Each shard's log speaks for its phones.
    EXPECT_NE(g.out.find("Log of shard 002: " + shards + "/002/logfiles/synth.log"),
              std::string::npos)
        << g.out;

    // A trained phone's outputs gone: missing, and gather says so.
    fs::remove(MemberName(dir.file("run/means"), "synth", 2));
    const Result missing = Shell(kShard + " gather " + shards);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("1 missing"), std::string::npos) << missing.out;
}

TEST_F(ShardRun, PlanRefusesWhatItCannotSplitAndSaysWhy) {
    std::string train = ReadFileText(run() + "/train.dat");
    const struct {
        const char* what;
        std::string train_dat;
        std::string expected;
    } cases[] = {
        {"an unresolved option", train + "-Mx-y\n", "cannot be resolved"},
        {"a path outside the folder", train + "-v../vectors\n", "absolute path"},
    };
    for (const auto& c : cases) {
        WriteFileText(run() + "/train.dat", c.train_dat);
        // An earlier case could leave a folder behind, and plan also refuses one that is not
        // empty; removing it ties the refusal to train.dat.
        fs::remove_all(shards());
        const Result r = Plan();
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(fs::exists(shards() + "/plan.json")) << c.what;
    }
    // With a good train.dat again, the one thing left to refuse is the stray file in the shard
    // folder.
    WriteFileText(run() + "/train.dat", train);
    fs::create_directories(shards());
    WriteFileText(shards() + "/other", "x");
    const Result r = Plan();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("must be new or empty"), std::string::npos) << r.out;
}

}  // namespace
