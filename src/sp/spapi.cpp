// The library calls, each forwarded to the software adapter and, while a
// recording runs, written down with its arguments and result.
#include "sp/spapi.h"

#include "sp/board.h"
#include "sp/recorder.h"

using board::TheBoard;

// Filled by sp_initapi; until then the records are zero, which the host reads as no usable SP.
uint8_t sp_config[kSpCount * kSpRecordBytes];

// The record array and the profile table must cover the same SPs.
static_assert(kSpCount == board::kSps);

// The mode is recorded but not passed to the board. Either pointer may be null if the caller does
// not want that detail.
int16_t sp_initapi(int16_t mode, int32_t* line, int32_t* sp) {
    const board::ProfileResult result = TheBoard().InitApi(sp_config);
    if (line != nullptr) *line = result.line;
    if (sp != nullptr) *sp = result.sp;
    TheRecorder().Add("sp_initapi(%d) = %d, line %d, sp %d", mode, result.code, result.line,
                      result.sp);
    return result.code;
}

// A non-zero result is no reason to stop for the host, which then tries the next SP.
int16_t sp_attach(int16_t sp) {
    const int16_t rc = TheBoard().Attach(sp);
    TheRecorder().Add("sp_attach(%d) = %d", sp, rc);
    return rc;
}

int16_t sp_load(int16_t sp, const char* path) {
    const int16_t rc = TheBoard().Load(sp, path);
    // A null path is recorded as empty text, because %s needs a valid string; the board receives
    // the pointer unchanged.
    TheRecorder().Add("sp_load(%d, \"%s\") = %d", sp, path != nullptr ? path : "", rc);
    return rc;
}

int16_t sp_control(int16_t sp, int16_t operation) {
    const int16_t rc = TheBoard().Control(sp, operation);
    TheRecorder().Add("sp_control(%d, %d) = %d", sp, operation, rc);
    return rc;
}

// An enable fault in the profile can be tied to the n-th arming, so an added or dropped call
// shifts which one fails.
int16_t sp_enable_int(int16_t sp, int16_t which) {
    const int16_t rc = TheBoard().EnableInterrupt(sp, which);
    TheRecorder().Add("sp_enable_int(%d, %d) = %d", sp, which, rc);
    return rc;
}

// The line is written after the wait returns, so it follows the call in the recording even when
// the wait times out.
int16_t sp_wait_int(int16_t sp, int32_t timeout) {
    const int16_t rc = TheBoard().WaitInterrupt(sp, timeout);
    TheRecorder().Add("sp_wait_int(%d, %d) = %d", sp, timeout, rc);
    return rc;
}

// A single word is written as a block of one. The value is signed, so a word of 65535 is recorded
// as -1.
int16_t sp_wdata(int16_t sp, uint32_t address, int16_t value) {
    const int16_t rc = TheBoard().WriteData(sp, address, &value, 1);
    TheRecorder().Add("sp_wdata(%d, %u, %d) = %d", sp, address, value, rc);
    return rc;
}

int16_t sp_rdata(int16_t sp, uint32_t address, int16_t* value) {
    const int16_t rc = TheBoard().ReadData(sp, address, value, 1);
    // The value is recorded only on success, since a failed read may not have set it.
    if (rc == 0)
        TheRecorder().Add("sp_rdata(%d, %u) = 0, read %d", sp, address, *value);
    else
        TheRecorder().Add("sp_rdata(%d, %u) = %d", sp, address, rc);
    return rc;
}

// The address counts 16-bit words, and the value takes up two of them.
int16_t sp_rldata(int16_t sp, uint32_t address, int32_t* value) {
    const int16_t rc = TheBoard().ReadLongs(sp, address, value, 1);
    if (rc == 0)
        TheRecorder().Add("sp_rldata(%d, %u) = 0, read %d", sp, address, *value);
    else
        TheRecorder().Add("sp_rldata(%d, %u) = %d", sp, address, rc);
    return rc;
}

// The count is in 32-bit values: 50 band sums span 100 words of data memory.
int16_t sp_rldatab(int16_t sp, uint32_t address, int32_t* destination, int32_t count) {
    const int16_t rc = TheBoard().ReadLongs(sp, address, destination, count);
    // The values are turned into text only while recording, which spares normal runs the work.
    // With recording off a successful read takes the other branch, where Add does nothing.
    if (rc == 0 && TheRecorder().active())
        TheRecorder().Add("sp_rldatab(%d, %u, %d) = 0, read %s", sp, address, count,
                          BlockText(destination, count).c_str());
    else
        TheRecorder().Add("sp_rldatab(%d, %u, %d) = %d", sp, address, count, rc);
    return rc;
}

// The values are recorded even if the write fails, with the result behind them.
int16_t sp_wdatab(int16_t sp, uint32_t address, const int16_t* source, int32_t count) {
    const int16_t rc = TheBoard().WriteData(sp, address, source, count);
    if (TheRecorder().active())
        TheRecorder().Add("sp_wdatab(%d, %u, %d: %s) = %d", sp, address, count,
                          BlockText(source, count).c_str(), rc);
    return rc;
}

// The address lies in MSPM, not data memory, so the addresses of layout.h do not apply; vector v
// starts at word v * 50.
int16_t sp_wmspmb(int16_t sp, uint32_t address, const int16_t* source, int32_t count) {
    const int16_t rc = TheBoard().WriteMspm(sp, address, source, count);
    // Blocks of vectors can be large, so their text is built only when it will be kept. Two words
    // of 7 written at address 100 of SP 1 are recorded as "sp_wmspmb(1, 100, 2: 7*2) = 0".
    if (TheRecorder().active())
        TheRecorder().Add("sp_wmspmb(%d, %u, %d: %s) = %d", sp, address, count,
                          BlockText(source, count).c_str(), rc);
    return rc;
}
