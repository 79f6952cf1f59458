// The counterpart of the stanza descrambler: turns the image of a plain
// stanza file into a scrambled file that Stanza::open reads back as the same
// image. Shared by the tests and tools/ramulex-scramble.
#pragma once

#include <string>

// What Stanza::open reads from a plain file with these bytes: every CR LF
// pair becomes LF.
std::string PlainStanzaImage(std::string file_bytes);

// Scrambles image into scrambled. The first scrambled byte has bit 7 set, as
// detection needs; an image whose first byte has bit 7 set cannot be
// represented (it would be taken for a scrambled file), and false is returned.
// An empty image stays empty (an empty file reads as plain).
bool ScrambleStanzaImage(const std::string& image, std::string& scrambled);
