/* A stand-in board library written in C, for the test that links the host
 * side of the adapter path against a library other than our own: one
 * configured SP (number 2) whose program, on command 3, labels every cached
 * vector with the first prototype. What the host asked of it can be read
 * back through the calls below. */
#ifndef RAMULEX_TESTS_SP_STANDIN_BOARD_H
#define RAMULEX_TESTS_SP_STANDIN_BOARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kStandinSp = 2, kStandinBands = 50 };

/* Back to no calls made and all memory zero. */
void standin_reset(void);
/* The SP the host attached (0 for none), the program path it loaded. */
int16_t standin_attached(void);
const char* standin_program(void);
/* A word of the SP's data memory, and the number of calls of any kind. */
uint16_t standin_data(uint32_t address);
int32_t standin_calls(void);

#ifdef __cplusplus
}
#endif

#endif
