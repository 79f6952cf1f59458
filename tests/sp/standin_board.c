/* The stand-in board (standin_board.h): the library calls of sp/spapi.h in
 * plain C over the memories of one SP. */
#include "standin_board.h"

#include <string.h>

#include "sp/spapi.h"

/* The names ending in Word are data memory addresses and have to agree with those the host reads
   and writes. The highest word label_all writes is 2614 + 4 * 49 + 3 = 2813, well inside the 8192.
   The 1048576 words of MSPM hold 20000 vectors of 50 bands. */
enum {
    kDataWords = 8192,
    kMspmWords = 1 << 20,
    kCommandWord = 512,
    kVectorCountWord = 514,
    kMovesWord = 515,
    kCountsWord = 594,
    kMeanSumsWord = 1614,
    kSquareSumsWord = 2614
};

uint8_t sp_config[kSpCount * kSpRecordBytes];

static uint16_t data[kDataWords];
static uint16_t mspm[kMspmWords];
/* 0 until sp_attach succeeds; the load, control and memory calls refuse an SP number that differs
   from it. */
static int16_t attached;
static char program[128];
static int32_t calls;

/* Clears the configuration records too, so sp_initapi has to run again before SP 2 appears
   configured. */
void standin_reset(void) {
    memset(sp_config, 0, sizeof sp_config);
    memset(data, 0, sizeof data);
    memset(mspm, 0, sizeof mspm);
    attached = 0;
    program[0] = '\0';
    calls = 0;
}

int16_t standin_attached(void) {
    return attached;
}
const char* standin_program(void) {
    return program;
}
uint16_t standin_data(uint32_t address) {
    return address < kDataWords ? data[address] : 0;
}
int32_t standin_calls(void) {
    return calls;
}

/* Stores the low byte first whatever the byte order of the machine: 0x1234 becomes 0x34, 0x12. */
static void put_word(uint8_t* record, int offset, uint16_t value) {
    record[offset] = (uint8_t)(value & 0xff);
    record[offset + 1] = (uint8_t)(value >> 8);
}

/* The values of consecutive words, low half first. */
static void put_long(uint32_t address, uint32_t value) {
    data[address] = (uint16_t)(value & 0xffff);
    data[address + 1] = (uint16_t)(value >> 16);
}

/* Command 3: every cached vector goes to the first prototype; the sums are
 * left as the host expects them (twice the component sums, 64-bit squares). */
static void label_all(void) {
    const int32_t n = data[kVectorCountWord];
    for (int32_t b = 0; b < kStandinBands; ++b) {
        int32_t sum = 0;
        uint64_t squares = 0;
        for (int32_t v = 0; v < n; ++v) {
            /* Vectors lie one after another, so band 3 of vector 2 is word 2 * 50 + 3 = 103. The
               cast restores the sign: 0xFFFF counts as -1. */
            const int32_t x = (int16_t)mspm[v * kStandinBands + b];
            sum += x;
            /* One square can reach 2^30, so four of them already exceed 32 bits. */
            squares += (uint64_t)((int64_t)x * x);
        }
        /* Each band takes two words here and four for its squares. A sum of -3 is stored as -6,
           that is 0xFFFA then 0xFFFF. */
        put_long(kMeanSumsWord + 2 * (uint32_t)b, (uint32_t)(2 * sum));
        put_long(kSquareSumsWord + 4 * (uint32_t)b, (uint32_t)squares);
        put_long(kSquareSumsWord + 4 * (uint32_t)b + 2, (uint32_t)(squares >> 32));
    }
    data[kCountsWord] = (uint16_t)n;
    data[kMovesWord] = (uint16_t)n;
}

int16_t sp_initapi(int16_t mode, int32_t* line, int32_t* sp) {
    (void)mode;
    ++calls;
    uint8_t* record = sp_config + (kStandinSp - 1) * kSpRecordBytes;
    put_word(record, 0, 1);
    put_word(record, 18, 1);
    /* The highest MSPM address, 1048575 or 0xFFFFF, is split into 0xFFFF at byte 24 and 15 at byte
       26. */
    put_word(record, 24, (uint16_t)((kMspmWords - 1) & 0xffff));
    put_word(record, 26, (uint16_t)((kMspmWords - 1) >> 16));
    *line = 0;
    *sp = 0;
    return 0;
}

int16_t sp_attach(int16_t sp) {
    ++calls;
    if (sp != kStandinSp) return 1;
    attached = sp;
    return 0;
}

int16_t sp_load(int16_t sp, const char* path) {
    ++calls;
    if (sp != attached) return 5;
    strncpy(program, path, sizeof program - 1);
    /* strncpy writes no terminator when the path fills the space it is given. */
    program[sizeof program - 1] = '\0';
    return 0;
}

int16_t sp_control(int16_t sp, int16_t operation) {
    ++calls;
    return sp == attached && (operation == 2 || operation == 3) ? 0 : 1;
}

int16_t sp_enable_int(int16_t sp, int16_t which) {
    ++calls;
    return sp == attached && which == 0 ? 0 : 1;
}

/* The labelling is done here and not when the command word is written, so the host must have
   stored the vectors, their count and the command before it waits. The command word is not
   cleared: another wait with 3 still in it labels again. */
int16_t sp_wait_int(int16_t sp, int32_t timeout) {
    ++calls;
    if (sp != attached || timeout <= 0) return 1;
    if (data[kCommandWord] == 3) label_all();
    return 0;
}

int16_t sp_wdata(int16_t sp, uint32_t address, int16_t value) {
    ++calls;
    if (sp != attached || address >= kDataWords) return 1;
    data[address] = (uint16_t)value;
    return 0;
}

int16_t sp_rdata(int16_t sp, uint32_t address, int16_t* value) {
    ++calls;
    if (sp != attached || address >= kDataWords) return 1;
    *value = (int16_t)data[address];
    return 0;
}

/* Counts as one call, because only sp_rldatab increments the counter. */
int16_t sp_rldata(int16_t sp, uint32_t address, int32_t* value) {
    return sp_rldatab(sp, address, value, 1);
}

int16_t sp_rldatab(int16_t sp, uint32_t address, int32_t* destination, int32_t count) {
    ++calls;
    /* Each value takes two words, so a single one can start no later than address 8190. */
    if (sp != attached || address + 2 * (uint32_t)count > kDataWords) return 1;
    for (int32_t i = 0; i < count; ++i)
        destination[i] =
            (int32_t)((uint32_t)data[address + 2 * i] | (uint32_t)data[address + 2 * i + 1] << 16);
    return 0;
}

int16_t sp_wdatab(int16_t sp, uint32_t address, const int16_t* source, int32_t count) {
    ++calls;
    if (sp != attached || address + (uint32_t)count > kDataWords) return 1;
    for (int32_t i = 0; i < count; ++i) data[address + i] = (uint16_t)source[i];
    return 0;
}

int16_t sp_wmspmb(int16_t sp, uint32_t address, const int16_t* source, int32_t count) {
    ++calls;
    if (sp != attached || address + (uint32_t)count > kMspmWords) return 1;
    for (int32_t i = 0; i < count; ++i) mspm[address + i] = (uint16_t)source[i];
    return 0;
}
