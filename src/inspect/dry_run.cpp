#include "inspect/dry_run.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include "driver/iterations.h"
#include "driver/statistics_pass.h"
#include "inspect/adapter_check.h"
#include "inspect/advice.h"
#include "inspect/prepared_run.h"
#include "inspect/quiet_run.h"
#include "inspect/shape_checks.h"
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
        if (prepared_.Prepare(attempt, adapter))
            for (int32_t index = 0; index < prepared_.phone_count(); ++index)
                if (!CheckPhone(index)) break;
        // What the preparation read, even when it failed on a later input.
        CheckListFolders(report_, prepared_.sets(), prepared_.phone_count());
        CheckFlpMap(report_, prepared_.inputs(), prepared_.phone_count());
        CheckPriors(report_, prepared_.inputs(), prepared_.phone_count());
    }

  private:
    // Runs a step of the run; its quit becomes a failure of the report.
    template <class Step>
    bool Attempt(Step&& step, int32_t phone = 0) {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const DeferredQuit& quit) {
            Finding f;
            f.kind = FindingKind::kFailure;
            f.code = std::abs(quit.rc);
            f.message = quit.message;
            f.phone = phone;
            Advise(report_.folder, f);
            report_.findings.push_back(std::move(f));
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
        Finding f;
        f.kind = FindingKind::kFailure;
        f.code = report.folder.quit->code;
        f.message = report.folder.quit->message;
        Advise(report.folder, f);
        // The run ends before any other input is read.
        report.findings.insert(report.findings.begin(), std::move(f));
        return report;
    }
    {
        DryRun run(report);
        run.Run();
    }
    CheckPhones(report);
    return report;
}
