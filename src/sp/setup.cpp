// DstMgrG's adapter set-up: choosing, attaching and loading an SP
// (PIE_LabelInit), preparing it before each labelling pass (CreateCache),
// and the command protocol (Call_PIE).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/promgr.h"
#include "labeler/dstmgrg.h"
#include "sp/layout.h"
#include "sp/spapi.h"
#include "system/dspmgr.h"
#include "system/fixed_text.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

constexpr const char* kProgramFile = "tarvov.pmd";

// Little-endian fields of SP k's profile record.
uint16_t RecordWord(int16_t k, int offset) {
    // SPs count from 1, records from 0.
    const uint8_t* at = sp_config + (k - 1) * kSpRecordBytes + offset;
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
// The low word comes first: 16959 at the offset and 15 two bytes on give 15 * 65536 + 16959 =
// 999999.
uint32_t RecordLong(int16_t k, int offset) {
    return RecordWord(k, offset) | uint32_t{RecordWord(k, offset + 2)} << 16;
}

// Text beyond 159 characters is cut off.
[[noreturn]] RAMULEX_PRINTF(2, 3) void QuitWith(int16_t rc, const char* format, ...) {
    char message[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    SysMgr_Quit(rc, message);
}

// $PMD followed directly by the program file name; PMD names a directory
// ending in a path separator.
FixedText<80> ProgramPath() {
    const char* directory = std::getenv("PMD");
    if (directory == nullptr)
        SysMgr_Quit(3, "ERROR: PMD is not set, so the adapter program tarvov.pmd cannot be found");
    FixedText<80> path;
    // One place of the capacity is kept for the terminating null, so a combined length equal to
    // the capacity is already too long.
    if (std::strlen(directory) + std::strlen(kProgramFile) >= path.kCapacity)
        SysMgr_Quit(3, "ERROR: PMD and tarvov.pmd together are longer than 79 characters");
    std::snprintf(path.data(), path.kCapacity, "%s%s", directory, kProgramFile);
    return path;
}

}  // namespace

// Must run before the other adapter calls: it fills sp_config, settles adapter_.sp and loads the
// program. Each failure ends the run, so a return means that the SP is attached and loaded.
void DstMgrG::PIE_LabelInit() {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> PIE_LabelInit", "Initializing PIE Labeler");
    int32_t line = 0;
    int32_t profile_sp = 0;
    const int16_t code = sp_initapi(1, &line, &profile_sp);
    // 15 is kNoProfile, which has no line or SP number worth showing; other codes point to a place
    // in the profile.
    if (code == 15) SysMgr_Quit(3, "Unable to find SP profile");
    if (code != 0) QuitWith(3, "Error %d in SP profile, line %d, sp #%d", code, line, profile_sp);

    adapter_.sp = 0;
    for (int16_t k = 1; k <= kSpCount; ++k) {
        // The order matters: sp_attach is tried only on an SP whose two record words are non-zero.
        // A refused attachment moves on to the next SP, and the first success ends the search.
        if (RecordWord(k, 0) == 0 || RecordWord(k, 18) == 0 || sp_attach(k) != 0) continue;
        adapter_.sp = k;
        char text[32];
        std::snprintf(text, sizeof text, "Using SP #%d", k);
        if (DstMgrGTrace.Display >= 1) DspMgr_Show(5, text);
        if (DstMgrGTrace.Log >= 1) {
            TrainingLogger().print("%s", text);
            TrainingLogger().flush();
        }
        break;
    }
    // 0 is no valid SP number, so it still marks that none was attached.
    if (adapter_.sp == 0) SysMgr_Quit(3, "Ostra-C w/ >=16K words of data memory required");

    const FixedText<80> path = ProgramPath();
    const int16_t loaded = sp_load(adapter_.sp, path.c_str());
    if (loaded != 0) QuitWith(3, "Error %d loading %s", loaded, path.c_str());
    int16_t word = 0;
    sp_control(adapter_.sp, 2);
    sp_rdata(adapter_.sp, layout::kCommand, &word);
    sp_control(adapter_.sp, 3);
}

// Runs before each labelling pass. The set-up happens once, while the room check and the mode
// words are repeated because they depend on this pass's vectors and covariances.
void DstMgrG::CreateCache(int32_t vectors) {
    SysMgr_Trace(DstMgrGTrace.Display, 1, "DstMgrG -> CreateCache",
                 "Creating internal vector cache");
    // Vectors beyond kMaxVectors do not count towards the room needed.
    const int32_t n = std::min(vectors, layout::kMaxVectors);
    if (adapter_.first_use != 0) {
        // The adapter's regions hold 10 prototypes; more would overwrite its
        // weights and constants.
        if (prototypes_->capacity() > layout::kMaxProtos)
            SysMgr_Quit(2, "ERROR: Can't use SP for more than 10 prototypes");
        PIE_LabelInit();
        adapter_.first_use = 0;
    }

    const int16_t sp = adapter_.sp;
    // The room needed is compared as an unsigned 32-bit byte count; the room
    // held is formed without wrapping.
    const uint64_t held = (uint64_t{RecordLong(sp, 24)} + 1) * 2;
    const uint64_t needed = static_cast<uint32_t>(prototypes_->bands() * n * 2);
    if (RecordWord(sp, 18) == 0 || held < needed)
        SysMgr_Quit(3, "ERROR: MSPM doesn't have enough memory");

    // The adapter has only a diagonal mode for its output, so full covariances end the run instead
    // of being reduced to their diagonals.
    if (output_covars_ == nullptr)
        sp_wdata(sp, layout::kDiagonalOutput, 0);
    else if (output_full_ != 0)
        SysMgr_Quit(2, "ERROR: Can't use SP for full Gaussian output");
    else
        sp_wdata(sp, layout::kDiagonalOutput, 1);

    // Labelling has its own mode word, so Gaussian labelling can be combined with either output
    // setting.
    if (labelling_covars_ == nullptr)
        sp_wdata(sp, layout::kGaussianLabelling, 0);
    else if (labelling_full_ != 0)
        SysMgr_Quit(2, "ERROR: Can't use SP for full Gaussian input");
    else
        sp_wdata(sp, layout::kGaussianLabelling, 1);
}

// Posts one command and blocks until the adapter signals or the timeout passes. Parameters such as
// the vector count must be in data memory before the call. The clearing flag changes only the
// wording of the error messages.
void DstMgrG::Call_PIE(int16_t command, int32_t timeout, bool clearing) {
    const int16_t sp = adapter_.sp;
    // Arming comes before the command is posted, so that the completion cannot arrive with no
    // interrupt armed for it.
    const int16_t armed = sp_enable_int(sp, 0);
    if (armed != 0) {
        if (clearing) SysMgr_Quit(3, "Dstmgrg: Error on SP interrupt enable");
        QuitWith(3, "ERROR: rc %d enabling interrupt for %d", armed, sp);
    }
    sp_control(sp, 2);
    sp_wdata(sp, layout::kCommand, command);
    // A command the adapter refuses also ends up here, since it is never signalled as complete.
    if (sp_wait_int(sp, timeout) != 0) {
        if (clearing) SysMgr_Quit(3, "DstMgrG: SP interrupt time out");
        QuitWith(3, "Interrupt timeout for SP %d", sp);
    }
    sp_control(sp, 3);
}
