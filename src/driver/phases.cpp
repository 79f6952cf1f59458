#include "driver/phases.h"

#include "system/sysmgr.h"
#include "system/trace.h"

void Epilogue() {
    SysMgr_Trace(PruneTrace.Display, 0, "Prune -> Epilogue", "Done");
}
