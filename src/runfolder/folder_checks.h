// Warnings about the folders of the file sets: a list or vector folder that
// gives no phone (or sentence) a member (missing, another corpus's files,
// numbers outside the range), unclean lists missing while clean ones exist,
// sentences of the range without a vector file, output folders that are not
// there, and no phone trained at all.
#pragma once

#include <cstdint>
#include <string>

#include "runfolder/findings.h"

struct FileSets;

void CheckListFolders(CheckReport& report, const FileSets& sets, int32_t phones);
// After every phone is checked: no phone would be trained, or the output
// folders of the first one trained are missing.
void CheckPhones(CheckReport& report);
// Why phone index is skipped: its first list that is absent or empty.
std::string SkipReason(const FileSets& sets, int32_t index);
