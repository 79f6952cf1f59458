// Local-time texts used in the console, the log and "error.log".
#pragma once

// Asctime form with its newline, e.g. "Mon Dec 21 08:48:26 2026\n" (25 characters).
// out must hold at least 26 bytes.
void AsctimeNow(char* out, unsigned size);

// The 20-character date of section lines and "error.log" headers,
// e.g. "Dec 21 08:48:26 2026". out must hold at least 21 bytes.
void SectionDateNow(char* out, unsigned size);
