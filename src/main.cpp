/*
 * Exits with code when AnswerCommandLine returns true, otherwise with RamulexMain's result.
 */
#include "driver/command_line.h"
#include "driver/entry.h"

int main(int argc, char** argv) {
    int code = 0;
    if (AnswerCommandLine(argc, argv, code)) return code;
    return RamulexMain();
}
