#include "program_reset.h"

#include <functional>
#include <memory>
#include <vector>

#include "driver/argfile.h"
#include "driver/program.h"
#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

TraceRecord* const kRecords[] = {
    &PruneTrace,  &SysMgrTrace, &DspMgrTrace, &LogMgrTrace,     &FioMgrTrace,      &BitMgrTrace,
    &ArgMgrTrace, &LblMgrTrace, &VecMgrTrace, &RotatedMgrTrace, &IndexEigMgrTrace, &EigenMgrTrace,
    &CovMgrTrace, &ProMgrTrace, &SeqMgrTrace, &SetMgrTrace,     &DstMgrGTrace,
};
constexpr size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

// The levels as the program starts with them, taken before any input runs.
struct StartLevels {
    TraceRecord records[kRecordCount];
    StartLevels() {
        for (size_t i = 0; i < kRecordCount; ++i) records[i] = *kRecords[i];
    }
};
const StartLevels g_start_levels;

// Every program-wide manager of the run driver, in order of construction.
template <class F>
void ForEachManager(F f) {
    f(VectorSet), f(MeanSet), f(CovarSet), f(VectorFile), f(KeptVectorFiles), f(Prototypes),
        f(ClusterCovars), f(OutputCovars), f(Labeler), f(Labels), f(Rotated), f(CleanSntSet),
        f(CleanFrmSet), f(UncleanSntSet), f(UncleanFrmSet), f(FirstRotation), f(SecondRotation),
        f(AlignmentSet), f(AlignSeq), f(CleanSntSeq), f(CleanFrmSeq), f(UncleanSntSeq),
        f(UncleanFrmSeq), f(Vectors), f(Phones), f(Inputs);
}

}  // namespace

void ResetSystemServices() {
    Logfile& log = TrainingLogger();
    std::destroy_at(&log);
    std::construct_at(&log);
    SysMgr& sys = TheSysMgr();
    const SysMgr::QuitAction action = sys.quit_action();
    sys = SysMgr(log, TheDspMgr(), TheBitMgr());
    sys.SetQuitAction(action);
    for (size_t i = 0; i < kRecordCount; ++i) *kRecords[i] = g_start_levels.records[i];
}

void ResetProgram() {
    Inputs.Release(Phones.count() > 0 ? Phones.count() : 0);
    KeptVectorFiles.CloseAll();
    if (Arguments.texts != nullptr) Release_Arguments(Arguments.count, Arguments.texts);
    Arguments = ArgumentList{};
    // Destroyed as at process exit, all of them before any is made anew: a
    // manager's destructor may still look at the managers made before it.
    std::vector<std::function<void()>> destroy;
    ForEachManager([&](auto& manager) { destroy.push_back([&] { std::destroy_at(&manager); }); });
    for (auto d = destroy.rbegin(); d != destroy.rend(); ++d) (*d)();
    ForEachManager([](auto& manager) { std::construct_at(&manager); });
    Parameters = RunParameters{};
    ResetSystemServices();
}
