// The argument file: "train.dat" in the working directory, one argument per
// line. A line is read in chunks of at most 254 characters; each chunk is one
// argument, with one final line feed removed and nothing else trimmed.
// Element 0 of the list is always "train.exe".
#pragma once

#include <cstdint>
#include <vector>

// Returns 0, 5 when the file cannot be opened (a directory included), or 1
// when memory runs out. With lines, also gives the line of the file each
// element came from (from 1; 0 for element 0).
int Read_Argument_File(int& argc, char**& argv, const char* path = "train.dat",
                       std::vector<int32_t>* lines = nullptr);

// Releases a list made by Read_Argument_File (the program itself keeps its
// list until the process ends).
void Release_Arguments(int argc, char** argv);
