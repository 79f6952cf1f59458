/*
 * Rewrites only the precision-control bits of the calling thread's x87 control word; on other
 * processors it does nothing.
 */
#include "system/fpu.h"

void SetExtendedPrecision() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>((control & ~0x0300u) | 0x0300u);  // PC = 11: 64-bit
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

void SetAlignmentFaultMode() {}
