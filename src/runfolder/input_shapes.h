// Warnings about input files that have the shape of another kind: an FLP
// map whose records name no phone of the inventory or whose size is no
// whole number of records, a prior file whose values are not probabilities.
#pragma once

#include <cstdint>

#include "runfolder/findings.h"

class RunInputs;

void CheckFlpMap(CheckReport& report, const RunInputs& inputs, int32_t phones);
// For a phone that is trained the run itself refuses such a prior.
void CheckPriors(CheckReport& report, const RunInputs& inputs, int32_t phones);
