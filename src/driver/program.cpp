#include "driver/program.h"

#include "system/sysmgr.h"

ArgumentList Arguments;
RunParameters Parameters;

namespace {

// Starts the system services after every program-wide object above it has
// been constructed; SysMgr_Finish then runs at exit before their destructors.
struct SystemServicesStart {
    SystemServicesStart() { SysMgr_Begin(); }
};
SystemServicesStart g_system_services_start;

}  // namespace
