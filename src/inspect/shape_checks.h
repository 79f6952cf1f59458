// The warnings of a check: what the run accepts but is nearly always a
// mistake. Each adds findings of kind kWarning to the report.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/findings.h"

class RunInputs;
class SetMgr;
struct FileSets;

// train.dat and the stanza files: a byte-order mark, values that end in a
// carriage return or a blank, lines that are no option, options given twice,
// stanza files that look binary or swapped, stanza tags no option reads.
void CheckSettings(CheckReport& report);
// The list and vector folders that give no phone (or sentence) a member:
// the folder is missing, holds another corpus's files or numbers outside the
// range; the unclean lists missing while clean ones exist.
void CheckListFolders(CheckReport& report, const FileSets& sets, int32_t phones);
// FLP map records that name no phone of the inventory, bytes past the last
// record.
void CheckFlpMap(CheckReport& report, const RunInputs& inputs, int32_t phones);
// Prior values that are not probabilities (for a phone that is trained the
// run itself refuses them).
void CheckPriors(CheckReport& report, const RunInputs& inputs, int32_t phones);
// No phone would be trained.
void CheckPhones(CheckReport& report);

// Why phone index is skipped: its first list that is absent or empty.
std::string SkipReason(const FileSets& sets, int32_t index);
