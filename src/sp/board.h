// The software adapter behind our board library (spapi.h): up to 16 emulated
// SPs, each with a data memory and a vector memory (MSPM) of 16-bit words
// sized from the profile (profile.h), running the emulated adapter program
// (program.h) on the host's commands. The host side sees only the library
// calls; a real board's library replaces this layer without any change there.
//
// Life of an SP: the profile is read (InitApi, which also drops every earlier
// attachment) -> attached (memories allocated, zeroed) -> program loaded ->
// for each command: interrupt armed, program started, command word written,
// wait (the program carries out the command here and signals completion),
// program stopped.
//
// Results of the calls: 0 success, else one of CallResult, or the code the
// profile's faults name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sp/profile.h"
#include "sp/program.h"

namespace board {

enum CallResult : int16_t {
    kDone = 0,
    kNotReady = 1,         // the profile has not been read successfully
    kNoSuchSp = 2,         // SP number outside 1 to 16, not listed or not configured
    kNotAttached = 3,      // the SP is not attached
    kAttachRefused = 4,    // the profile makes sp_attach fail
    kBadAddress = 5,       // words outside the memory, or a negative count
    kNoProgramFile = 6,    // sp_load: the file cannot be read
    kNotTheProgram = 7,    // sp_load: the file is not the adapter program
    kProgramTooLarge = 8,  // sp_load: the data memory is smaller than the program needs
    kNoProgram = 9,        // sp_control: no program loaded
    kBadOperation = 10,    // an operation or interrupt number the adapter does not know
    kTimedOut = 11,        // sp_wait_int: no completion was signalled
};

// The adapter program file holds this line (and a newline) and nothing else.
constexpr const char* kProgramSignature = "ramulex emulated adapter program 1";

class Board {
  public:
    Board() = default;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Reads the profile and detaches every SP; fills table (kSps records of
    // 100 bytes) from it, all zero unless the profile was read.
    ProfileResult InitApi(uint8_t* table);
    int16_t Attach(int16_t sp);
    int16_t Load(int16_t sp, const char* path);
    int16_t Control(int16_t sp, int16_t operation);
    int16_t EnableInterrupt(int16_t sp, int16_t which);
    // The emulated program finishes a command at once, so the time-out is
    // never reached; a command that is not completed times out.
    int16_t WaitInterrupt(int16_t sp, int32_t timeout);
    int16_t WriteData(int16_t sp, uint32_t address, const int16_t* words, int32_t count);
    int16_t ReadData(int16_t sp, uint32_t address, int16_t* words, int32_t count);
    // count 32-bit values, each from a word pair, low word first.
    int16_t ReadLongs(int16_t sp, uint32_t address, int32_t* values, int32_t count);
    int16_t WriteMspm(int16_t sp, uint32_t address, const int16_t* words, int32_t count);

    // The memories of an attached SP, or none (for tests).
    AdapterMemory* memory(int16_t sp);

  private:
    struct Unit {
        AdapterMemory memory;
        bool loaded = false;
        bool running = false;
        bool armed = false;
        bool posted = false;  // a command word was written while running
        int32_t armings = 0;  // sp_enable_int calls since attachment
    };
    Unit* Attached(int16_t sp);

    bool ready_ = false;
    Profile profile_{};
    std::array<std::unique_ptr<Unit>, kSps> units_;
};

// The board the library calls use.
Board& TheBoard();

}  // namespace board
