#include "runfolder/dry_run.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "driver/iterations.h"
#include "driver/statistics_pass.h"
#include "driver/thread_count.h"
#include "runfolder/adapter_check.h"
#include "runfolder/advice.h"
#include "runfolder/folder_checks.h"
#include "runfolder/input_shapes.h"
#include "runfolder/prepared_run.h"
#include "runfolder/quiet_run.h"
#include "runfolder/settings_checks.h"
#include "trees/walks.h"

namespace {

class DryRun {
  public:
    explicit DryRun(CheckReport& report) : report_(report), prepared_(report.folder.parameters) {}
    DryRun(const DryRun&) = delete;
    DryRun& operator=(const DryRun&) = delete;

    void Run() {
        const auto attempt = [this](const std::function<void()>& step) { return Attempt(step); };
        const bool sp = report_.folder.parameters.use_sp;
        const auto adapter = [&] {
            if (sp) report_.adapter = CheckAdapter(report_, prepared_.parameters().use_sp);
        };
        // The phones' pass asks RAMULEX_THREADS for its threads first.
        if (prepared_.Prepare(attempt, adapter) && Attempt([] { Phone_Threads(); })) {
            bool readable = true;
            for (int32_t index = 0; index < prepared_.phone_count() && readable; ++index)
                readable = CheckPhone(index);
            if (readable) CountSkippedLeaves();
        }
        // What the preparation read, even when it failed on a later input.
        const int32_t phones = std::max(0, prepared_.phones().count());
        CheckListFolders(report_, prepared_.sets(), phones);
        CheckFlpMap(report_, prepared_.inputs(), phones);
        CheckPriors(report_, prepared_.inputs(), phones);
    }

  private:
    // Runs a step of the run; its quit becomes a failure of the report.
    template <class Step>
    bool Attempt(Step&& step, int32_t phone = 0) {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const DeferredQuit& quit) {
            AddFailure(report_, std::abs(quit.rc), quit.message, phone);
            return false;
        }
    }

    // False when the forest can be read no further.
    bool CheckPhone(int32_t index) {
        PhoneState phone(prepared_.run(), prepared_.buffers(), index);
        PhoneCheck check;
        check.number = phone.number();
        if (const char* name = prepared_.phones().by_number(index).name) check.name = name;
        check.trained = Select_Phone(phone);
        check.clean_frames = phone.clean_frames;
        check.unclean_frames = phone.unclean_frames;
        if (!check.trained) check.skipped_because = SkipReason(prepared_.sets(), index);
        bool readable = true;
        if (check.trained && Attempt([&] { Check_Prior(phone); }, check.number)) {
            readable = Attempt([&] { Read_Phone_Tree(phone); }, check.number);
            if (readable) {
                check.leaves = phone.root != nullptr ? Count_Leaves(phone.root) : 0;
                if (Attempt([&] { Check_Clean_Frames(phone); }, check.number))
                    Attempt([&] { Read_Unclean_Frames(phone, false); }, check.number);
            }
            // As the pruning does: the tree's leaves leave d2leaf with it.
            prepared_.inputs().DeleteTree(check.number);
        }
        report_.phones.push_back(std::move(check));
        return readable || report_.findings.back().message != kForestUnreadable;
    }

    // The leaves of the skipped phones' trees: those read on the way to a
    // later phone, and the rest of the forest, which the run never reads.
    void CountSkippedLeaves() {
        QxForest& forest = *prepared_.inputs().forest();
        const auto count = [&forest, this] {
            for (PhoneCheck& p : report_.phones) {
                const Tree* tree = forest.tree(p.number);
                if (!p.trained && p.leaves < 0 && tree != nullptr)
                    p.leaves = tree->root != nullptr ? Count_Leaves(tree->root) : 0;
            }
        };
        count();
        if (forest.Read_Forest(prepared_.inputs().forest_file(), -1) == 0) {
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
    PreparedRun prepared_;
};

}  // namespace

CheckReport CheckRunFolder(const std::string& dir) {
    CheckReport report;
    report.folder = ReadRunFolder(dir);
    WorkingDirectory inside(dir);
    QuietRun quiet;
    CheckSettings(report);
    if (report.folder.quit) {
        // The run ends before it reads any other input.
        AddFailure(report, report.folder.quit->code, report.folder.quit->message);
        return report;
    }
    {
        DryRun run(report);
        run.Run();
    }
    CheckPhones(report);
    return report;
}
