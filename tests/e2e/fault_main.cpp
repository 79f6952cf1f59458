// The program with the test-only I/O fault injection (system/io_faults.h)
// in reach of the end-to-end tests, which run it in place of the built
// program. The product program reads none of these variables.
//
//   RAMULEX_IO_FAULT=N  FioMgr's file operation N (from 0) fails
//   RAMULEX_IO_KILL=N   the process is killed (SIGKILL) at operation N
//   RAMULEX_IO_COUNT=F  the number of operations the run met is written
//                       into file F when the process ends
//   RAMULEX_IO_NO_MAP=1 every mapping of a kept vector file fails: every
//                       read goes through the file's descriptor
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/entry.h"
#include "system/io_faults.h"

namespace {

const char* g_count_file = nullptr;

void WriteCount() {
    if (std::FILE* file = std::fopen(g_count_file, "w")) {
        std::fprintf(file, "%lld\n", static_cast<long long>(FioMgr_OperationsMet()));
        std::fclose(file);
    }
}

}  // namespace

int main() {
    const char* fault = std::getenv("RAMULEX_IO_FAULT");
    const char* kill = std::getenv("RAMULEX_IO_KILL");
    FioMgr_FailOperations(fault != nullptr ? std::atoll(fault) : 0, fault != nullptr ? 1 : 0);
    if (kill != nullptr) FioMgr_KillAtOperation(std::atoll(kill));
    const char* no_map = std::getenv("RAMULEX_IO_NO_MAP");
    FioMgr_FailMappings(no_map != nullptr && std::string(no_map) == "1");
    g_count_file = std::getenv("RAMULEX_IO_COUNT");
    if (g_count_file != nullptr) std::atexit(WriteCount);
    return RamulexMain();
}
