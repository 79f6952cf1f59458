// The lists of one phone describe the same frames record by record, so none
// of them may hold more records than the sentence list it pairs with: the
// records beyond would be left out of the run without a word. A shorter list
// is refused when it is read (SeqMgr's ReadSequence).
#pragma once

#include <cstdint>

class SetMgr;

// Ends the run (code 7) when member index of list holds more records than
// member index of sentences, naming both files and both counts.
void Check_List_Length(SetMgr& list, SetMgr& sentences, int32_t index);
