/*
 * Emulates the adapter one call at a time, with no work in the background. Each attached SP has a
 * unit holding its memories and a few state flags; a write that covers the command word of a
 * running program marks a command as posted, and the next wait carries it out through RunCommand.
 * Faults named by the profile are mixed in at fixed points of the calls. The calls share this
 * state without locking, so they must not overlap.
 */
#include "sp/board.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "sp/layout.h"

namespace board {
namespace {

constexpr int kRecordBytes = 100;

// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// Words address to address + count - 1 lie within a memory of size words.
bool Within(size_t size, uint32_t address, int64_t count) {
    // The sum is taken in 64 bits so that it cannot wrap: address 0xFFFFFFFF with count 2 gives
    // 4294967297, not 1. The sign of count is tested before the cast, and a count of 0 passes even
    // at address == size.
    return count >= 0 && uint64_t{address} + static_cast<uint64_t>(count) <= size;
}

// The program file is small; anything longer is not the program.
bool IsProgramFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    char text[256];
    file.read(text, sizeof text);
    std::string content(text, static_cast<size_t>(file.gcount()));
    // One line end is removed, LF or CRLF, so both forms of the file match; a second newline makes
    // the comparison fail.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (!content.empty() && content.back() == '\r') content.pop_back();
    return content == kProgramSignature;
}

bool Readable(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<bool>(file);
}

}  // namespace

ProfileResult Board::InitApi(uint8_t* table) {
    // Everything is dropped before the profile is read, so a failed read leaves no SP attached and
    // Attach refuses until a later call succeeds. Pointers obtained from memory() are dead after
    // this. The table must have room for kSps records.
    units_ = {};
    profile_ = {};
    ready_ = false;
    std::memset(table, 0, kSps * kRecordBytes);
    ProfileResult result = ReadProfile(profile_);
    if (result.code != kProfileOk) {
        profile_ = {};
        return result;
    }
    ready_ = true;
    for (int k = 0; k < kSps; ++k) {
        // Only the fields at offsets 0, 18 and 24 are filled; the rest of the record stays zero
        // from the memset.
        uint8_t* record = table + k * kRecordBytes;
        Put16(record + 0, profile_[k].configured);
        Put16(record + 18, profile_[k].word18);
        Put32(record + 24, profile_[k].mspm_highest);
    }
    return result;
}

Board::Unit* Board::Attached(int16_t sp) {
    // SP numbers start at 1 and the array at 0. Callers get null both for a number out of range
    // and for an SP not attached.
    if (sp < 1 || sp > kSps) return nullptr;
    return units_[sp - 1].get();
}

AdapterMemory* Board::memory(int16_t sp) {
    Unit* unit = Attached(sp);
    return unit != nullptr ? &unit->memory : nullptr;
}

int16_t Board::Attach(int16_t sp) {
    if (!ready_) return kNotReady;
    if (sp < 1 || sp > kSps) return kNoSuchSp;
    const SpProfile& entry = profile_[sp - 1];
    if (!entry.listed || entry.configured == 0) return kNoSuchSp;
    if (entry.faults.attach) return kAttachRefused;
    // Attaching again succeeds without touching the unit, so its memory contents and loaded
    // program survive.
    if (units_[sp - 1] != nullptr) return kDone;
    auto unit = std::make_unique<Unit>();
    // The profile gives the highest address, so the size is one more; widening first keeps the
    // addition from wrapping to 0.
    const uint64_t mspm_words = uint64_t{entry.mspm_highest} + 1;
    unit->memory.data.assign(entry.data_words, 0);
    unit->memory.mspm.assign(mspm_words, 0);
    // One label for each whole vector of kBands words that fits in the MSPM, capped at 65535.
    unit->memory.labels.assign(std::min<uint64_t>(mspm_words / layout::kBands, 65535), 0);
    units_[sp - 1] = std::move(unit);
    return kDone;
}

int16_t Board::Load(int16_t sp, const char* path) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    const Faults& faults = profile_[sp - 1].faults;
    if (path == nullptr || !Readable(path)) return kNoProgramFile;
    if (!IsProgramFile(path)) return kNotTheProgram;
    if (unit->memory.data.size() < layout::kProgramWords) return kProgramTooLarge;
    // The profile's fault comes after the real checks, so a bad path or file is still reported as
    // such.
    if (faults.load != 0) return faults.load;
    unit->loaded = true;
    unit->running = false;
    return kDone;
}

int16_t Board::Control(int16_t sp, int16_t operation) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    if (!unit->loaded) return kNoProgram;
    // Operation 2 starts the program and 3 stops it. Both discard a posted command, so the host
    // has to write the command word after the start and wait before the stop.
    if (operation == 2) {
        // The program starts and shows itself idle.
        unit->running = true;
        unit->posted = false;
        unit->memory.data[layout::kCommand] = 0;
        return kDone;
    }
    if (operation == 3) {
        unit->running = false;
        unit->posted = false;
        return kDone;
    }
    return kBadOperation;
}

int16_t Board::EnableInterrupt(int16_t sp, int16_t which) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    if (which != 0) return kBadOperation;
    // Counted before the fault test, so failed calls count too: enable_at 3 fails the third call
    // alone, while 0 fails each one.
    ++unit->armings;
    const Faults& faults = profile_[sp - 1].faults;
    if (faults.enable != 0 && (faults.enable_at == 0 || faults.enable_at == unit->armings))
        return faults.enable;
    unit->armed = true;
    return kDone;
}

int16_t Board::WaitInterrupt(int16_t sp, int32_t /*timeout*/) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    const bool armed = unit->armed;
    const bool posted = unit->posted;
    // Both flags are used up before any result is decided, so even a wait that times out needs a
    // new arming and a new command.
    unit->armed = false;
    unit->posted = false;
    if (!armed || !posted || !unit->running) return kTimedOut;
    AdapterMemory& m = unit->memory;
    const Faults& faults = profile_[sp - 1].faults;
    const int16_t command = static_cast<int16_t>(m.data[layout::kCommand]);
    // A wait_command of 0 fits any command. The command is not carried out in this case and its
    // word stays in memory.
    if (faults.wait && (faults.wait_command == 0 || faults.wait_command == command))
        return kTimedOut;
    if (!RunCommand(m)) return kTimedOut;
    m.data[layout::kCommand] = 0;
    return kDone;
}

int16_t Board::WriteData(int16_t sp, uint32_t address, const int16_t* words, int32_t count) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    std::vector<uint16_t>& data = unit->memory.data;
    if (!Within(data.size(), address, count)) return kBadAddress;
    for (int32_t j = 0; j < count; ++j) data[address + j] = static_cast<uint16_t>(words[j]);
    // The command word may lie anywhere in the block written. While the program is stopped the
    // word is stored but posts nothing.
    if (unit->running && address <= layout::kCommand && layout::kCommand < address + count)
        unit->posted = true;
    return kDone;
}

int16_t Board::ReadData(int16_t sp, uint32_t address, int16_t* words, int32_t count) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    const std::vector<uint16_t>& data = unit->memory.data;
    if (!Within(data.size(), address, count)) return kBadAddress;
    for (int32_t j = 0; j < count; ++j) words[j] = static_cast<int16_t>(data[address + j]);
    return kDone;
}

int16_t Board::ReadLongs(int16_t sp, uint32_t address, int32_t* values, int32_t count) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    const std::vector<uint16_t>& data = unit->memory.data;
    // Each value takes two words, and doubling in 64 bits keeps a large count from overflowing.
    if (!Within(data.size(), address, 2 * int64_t{count})) return kBadAddress;
    for (int32_t j = 0; j < count; ++j) {
        const uint32_t low = data[address + 2 * j];
        const uint32_t high = data[address + 2 * j + 1];
        // The shift binds tighter than the or: low 0x5678 and high 0x1234 give 0x12345678.
        values[j] = static_cast<int32_t>(low | high << 16);
    }
    return kDone;
}

int16_t Board::WriteMspm(int16_t sp, uint32_t address, const int16_t* words, int32_t count) {
    Unit* unit = Attached(sp);
    if (unit == nullptr) return kNotAttached;
    std::vector<uint16_t>& mspm = unit->memory.mspm;
    if (!Within(mspm.size(), address, count)) return kBadAddress;
    for (int32_t j = 0; j < count; ++j) mspm[address + j] = static_cast<uint16_t>(words[j]);
    return kDone;
}

Board& TheBoard() {
    // Built on the first call and then shared by the whole process.
    static Board board;
    return board;
}

}  // namespace board
