/*
 * Rehearses a training run on a folder with the driver's own input steps and collects what would
 * stop it or look wrong in a CheckReport. CheckRunFolder reads the settings and checks them, then
 * lets DryRun prepare the inputs and go through the phones in order. A step that quits throws
 * DeferredQuit, which Attempt turns into a failure, so the checks can go on with what was read.
 * The phones share one forest, which is read forward as they are visited.
 */
#include "inspect/dry_run.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "buffers/eigenmgr.h"
#include "driver/input_preparation.h"
#include "driver/iterations.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "driver/statistics_pass.h"
#include "driver/thread_count.h"
#include "driver/vector_files.h"
#include "driver/worker_set.h"
#include "filesets/setmgr.h"
#include "inspect/adapter_check.h"
#include "inspect/advice.h"
#include "inspect/folder_checks.h"
#include "inspect/input_shapes.h"
#include "inspect/quiet_run.h"
#include "inspect/settings_checks.h"
#include "stanza/phones.h"
#include "trees/walks.h"

namespace {

class DryRun {
  public:
    // The parameters are a copy, so the steps work on it and the report keeps the settings as they
    // were read.
    explicit DryRun(CheckReport& report) : report_(report), parameters_(report.folder.parameters) {}
    DryRun(const DryRun&) = delete;
    DryRun& operator=(const DryRun&) = delete;
    // Runs after a preparation that stopped halfway too; phone_count_ is still 0 if DefineFiles
    // quit.
    ~DryRun() {
        inputs_.Release(phone_count_);
        files_.CloseAll();
    }

    void Run() {
        if (Prepare()) {
            bool readable = true;
            for (int32_t index = 0; index < phone_count_ && readable; ++index)
                readable = CheckPhone(index);
            if (readable) CountSkippedLeaves();
        }
        // What the preparation read, even when it failed on a later input.
        const int32_t phones = std::max(0, phones_.count());
        CheckListFolders(report_, sets_, phones);
        CheckFlpMap(report_, inputs_, phones);
        CheckPriors(report_, inputs_, phones);
    }

  private:
    // Runs a step of the run; its quit becomes a failure of the report.
    template <class Step>
    bool Attempt(Step&& step, int32_t phone = 0) {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const DeferredQuit& quit) {
            // The report keeps codes positive, so a quit with -7 is recorded as 7. Phone 0 stands
            // for a failure that belongs to no single phone. Other exceptions pass through.
            AddFailure(report_, std::abs(quit.rc), quit.message, phone);
            return false;
        }
    }

    // The order is that of the data: DefineFiles gives the phone count and the sizes,
    // CreateBuffers uses the sizes, and the labeler needs both the count and the buffers.
    bool Prepare() {
        PhoneBuffers& buffers = set_.buffers();
        if (!Attempt(
                [&] { phone_count_ = DefineFiles(parameters_, phones_, sets_, inputs_.sizes); }))
            return false;
        if (!Attempt([&] {
                CreateBuffers(parameters_, inputs_.sizes, buffers, first_rotation_,
                              second_rotation_, inputs_);
            }))
            return false;
        const bool sp = parameters_.use_sp;
        const bool labeler =
            Attempt([&] { InitializeLabeler(parameters_, phone_count_, buffers, inputs_); });
        // Comes before the labeler's result is acted on, so the report has the adapter's state
        // even when the labeler failed.
        if (sp) report_.adapter = CheckAdapter(report_, parameters_.use_sp);
        if (!labeler) return false;
        if (!Attempt([&] { ReadTrees(parameters_, inputs_); })) return false;
        // The phones' pass asks RAMULEX_THREADS for its threads first.
        return Attempt([] { Phone_Threads(); });
    }

    // False when the forest can be read no further.
    bool CheckPhone(int32_t index) {
        PhoneState phone(run_, set_.buffers(), index);
        PhoneCheck check;
        check.number = phone.number();
        if (const char* name = phones_.by_number(index).name) check.name = name;
        check.trained = Select_Phone(phone);
        check.clean_frames = phone.clean_frames;
        check.unclean_frames = phone.unclean_frames;
        if (!check.trained) check.skipped_because = SkipReason(sets_, index);
        // Stays true when the prior is refused: that says nothing about the forest, so later
        // phones can still be checked.
        bool readable = true;
        if (check.trained && Attempt([&] { Check_Prior(phone); }, check.number)) {
            readable = Attempt([&] { Read_Phone_Tree(phone); }, check.number);
            if (readable) {
                check.leaves = phone.root != nullptr ? Count_Leaves(phone.root) : 0;
                // The unclean frames are read only after the clean ones passed. A failure of
                // either is recorded but does not stop the loop over the phones.
                if (Attempt([&] { Check_Clean_Frames(phone); }, check.number))
                    Attempt([&] { Read_Unclean_Frames(phone, false); }, check.number);
            }
            // As the pruning does: the tree's leaves leave d2leaf with it.
            inputs_.DeleteTree(check.number);
        }
        report_.phones.push_back(std::move(check));
        // When readable is false, the last finding is the one Attempt has just added for the tree.
        // Only the forest message ends the loop; after another tree failure the next phone is
        // still tried.
        return readable || report_.findings.back().message != "ERROR: Unable to read forest";
    }

    // The leaves of the skipped phones' trees: those read on the way to a
    // later phone, and the rest of the forest, which the run never reads.
    void CountSkippedLeaves() {
        QxForest& forest = *inputs_.forest();
        // Runs once on the trees already in memory and again after the rest is read, so the first
        // counts survive if that reading fails. The test for a negative count keeps the second
        // pass from redoing them.
        const auto count = [&forest, this] {
            for (PhoneCheck& p : report_.phones) {
                const Tree* tree = forest.tree(p.number);
                if (!p.trained && p.leaves < 0 && tree != nullptr)
                    p.leaves = tree->root != nullptr ? Count_Leaves(tree->root) : 0;
            }
        };
        count();
        if (forest.Read_Forest(inputs_.forest_file(), -1) == 0) {
            count();
            return;
        }
        const OptionSetting* t = report_.folder.option("-t");
        AddWarning(report_, "-t " + (t != nullptr ? t->value : std::string()),
                   "the forest cannot be read to its end",
                   "the run reads it only up to the last phone it trains, so it does not fail, "
                   "but the file is damaged after that tree");
    }

    CheckReport& report_;
    RunParameters parameters_;
    int32_t phone_count_ = 0;
    PhoneInventory phones_;
    SetMgr vectors_, clean_snts_, clean_frms_, unclean_snts_, unclean_frms_, alignments_, means_,
        covars_;
    // Refers to the eight sets above instead of copying them, so they must be declared first. In
    // the same way files_ comes before set_, and run_ comes last.
    FileSets sets_{vectors_,      clean_snts_, clean_frms_, unclean_snts_,
                   unclean_frms_, alignments_, means_,      covars_};
    EigenMgr first_rotation_;
    IndexEigMgr second_rotation_;
    RunInputs inputs_;
    VectorFiles files_;
    WorkerSet set_{files_};
    const RunContext run_{parameters_, inputs_, sets_, first_rotation_, second_rotation_};
};

}  // namespace

CheckReport CheckRunFolder(const std::string& dir) {
    // The folder is read before the working directory changes, since a relative dir would no
    // longer lead to it afterwards.
    CheckReport report;
    report.folder = ReadRunFolder(dir);
    WorkingDirectory inside(dir);
    QuietRun quiet;
    // Comes before the test for a quit, so that warnings on the settings appear even when the
    // settings themselves end the run.
    CheckSettings(report);
    if (report.folder.quit) {
        // The run ends before it reads any other input.
        AddFailure(report, report.folder.quit->code, report.folder.quit->message);
        return report;
    }
    {
        // The inner block ends the rehearsal, closing its files, before the phone results it left
        // in the report are judged.
        DryRun run(report);
        run.Run();
    }
    CheckPhones(report);
    return report;
}
