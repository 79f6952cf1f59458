/* The board library of the signal-processor adapter: the calls the host side
 * of the labeler makes, with their arguments and results. Where a board is
 * attached, its library provides these; here a layer of our own provides
 * them, backed by a software adapter (see board.h). The header is C, with C
 * linkage, so that a board's C library can be linked in our layer's place.
 *
 * Every call takes the SP number (1 to 16) first. Word addresses are 16-bit
 * word addresses of the adapter's data memory, or of its vector memory
 * (MSPM) for sp_wmspmb. */
#ifndef RAMULEX_SP_SPAPI_H
#define RAMULEX_SP_SPAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the library from the profile. 0 ready; 15 no profile found; any
 * other value a profile error at *line for SP *sp. */
int16_t sp_initapi(int16_t mode, int32_t* line, int32_t* sp);
/* 0 when the SP was attached for this process. */
int16_t sp_attach(int16_t sp);
/* Loads the adapter program at path; 0 when loaded. */
int16_t sp_load(int16_t sp, const char* path);
/* 2 before a command and after loading, 3 after a command. */
int16_t sp_control(int16_t sp, int16_t operation);
/* 0 when the completion interrupt is armed. */
int16_t sp_enable_int(int16_t sp, int16_t which);
/* 0 when the adapter signalled completion within the time-out. */
int16_t sp_wait_int(int16_t sp, int32_t timeout);
int16_t sp_wdata(int16_t sp, uint32_t address, int16_t value);
int16_t sp_rdata(int16_t sp, uint32_t address, int16_t* value);
/* A 32-bit value made of the words at address (low half) and address + 1. */
int16_t sp_rldata(int16_t sp, uint32_t address, int32_t* value);
/* count 32-bit values from consecutive word pairs starting at address. */
int16_t sp_rldatab(int16_t sp, uint32_t address, int32_t* destination, int32_t count);
/* count 16-bit words from source to consecutive addresses. */
int16_t sp_wdatab(int16_t sp, uint32_t address, const int16_t* source, int32_t count);
/* count 16-bit words from source into vector memory. */
int16_t sp_wmspmb(int16_t sp, uint32_t address, const int16_t* source, int32_t count);

/* The profile table: one 100-byte record per SP, record k - 1 for SP k. The
 * host reads offset 0 (16-bit, non-zero: configured), offset 18 (16-bit,
 * must be non-zero) and offset 24 (32-bit unsigned, highest MSPM word
 * address), all little-endian. */
enum { kSpCount = 16, kSpRecordBytes = 100 };
extern uint8_t sp_config[kSpCount * kSpRecordBytes];

#ifdef __cplusplus
}
#endif

#endif
