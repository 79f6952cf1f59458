#include "driver/program.h"

#include "system/sysmgr.h"

// Managers in their order of construction; they are destroyed in reverse.
SetMgr VectorSet;
SetMgr MeanSet;
SetMgr CovarSet;
FioMgr VectorFile;
VectorFiles KeptVectorFiles;
ProMgr Prototypes;
CovMgr ClusterCovars;
CovMgr OutputCovars;
DstMgrG Labeler;
LblMgr Labels;
RotatedMgr Rotated;
SetMgr CleanSntSet;
SetMgr CleanFrmSet;
SetMgr UncleanSntSet;
SetMgr UncleanFrmSet;
EigenMgr FirstRotation;
IndexEigMgr SecondRotation;
SetMgr AlignmentSet;
SeqMgr AlignSeq;
SeqMgr CleanSntSeq;
SeqMgr CleanFrmSeq;
SeqMgr UncleanSntSeq;
SeqMgr UncleanFrmSeq;
VecMgr Vectors;
PhoneInventory Phones;

ArgumentList Arguments;
RunParameters Parameters;
RunInputs Inputs;

namespace {

// Starts the system services after every program-wide object above it has
// been constructed; SysMgr_Finish then runs at exit before their destructors.
struct SystemServicesStart {
    SystemServicesStart() { SysMgr_Begin(); }
};
SystemServicesStart g_system_services_start;

}  // namespace
