#include "inspect/dry_run.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "buffers/eigenmgr.h"
#include "driver/input_preparation.h"
#include "driver/iterations.h"
#include "driver/phone_state.h"
#include "driver/run_inputs.h"
#include "driver/statistics_pass.h"
#include "driver/vector_files.h"
#include "driver/worker_set.h"
#include "filesets/setmgr.h"
#include "inspect/adapter_check.h"
#include "inspect/advice.h"
#include "inspect/quiet_run.h"
#include "inspect/shape_checks.h"
#include "stanza/phones.h"
#include "trees/walks.h"

namespace {

class DryRun {
  public:
    explicit DryRun(CheckReport& report) : report_(report), parameters_(report.folder.parameters) {}
    DryRun(const DryRun&) = delete;
    DryRun& operator=(const DryRun&) = delete;
    ~DryRun() {
        inputs_.Release(phone_count_);
        files_.CloseAll();
    }

    void Run() {
        if (Prepare())
            for (int32_t index = 0; index < phone_count_; ++index)
                if (!CheckPhone(index)) break;
        // What the preparation read, even when it failed on a later input.
        CheckListFolders(report_, sets_, phone_count_);
        CheckFlpMap(report_, inputs_, phone_count_);
        CheckPriors(report_, inputs_, phone_count_);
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
        if (sp) report_.adapter = CheckAdapter(report_, parameters_.use_sp);
        if (!labeler) return false;
        return Attempt([&] { ReadTrees(parameters_, inputs_); });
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
        bool readable = true;
        if (check.trained && Attempt([&] { Check_Prior(phone); }, check.number)) {
            readable = Attempt([&] { Read_Phone_Tree(phone); }, check.number);
            if (readable) {
                check.leaves = phone.root != nullptr ? Count_Leaves(phone.root) : 0;
                if (Attempt([&] { Check_Clean_Frames(phone); }, check.number))
                    Attempt([&] { Read_Unclean_Frames(phone, false); }, check.number);
            }
            // As the pruning does: the tree's leaves leave d2leaf with it.
            inputs_.DeleteTree(check.number);
        }
        report_.phones.push_back(std::move(check));
        return readable || report_.findings.back().message != "ERROR: Unable to read forest";
    }

    CheckReport& report_;
    RunParameters parameters_;
    int32_t phone_count_ = 0;
    PhoneInventory phones_;
    SetMgr vectors_, clean_snts_, clean_frms_, unclean_snts_, unclean_frms_, alignments_, means_,
        covars_;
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
