// The statistics pass of one phone: selects the phones that have data, reads
// the phone's tree, lends Qx bins to its leaves and adds the rotated vector
// of every clean frame to the statistics of the leaf its alignment names,
// keeping the vectors in the phone's vector buffer in clean-frame order.
#pragma once

#include <cstdint>

class SetMgr;
struct FileSets;
struct PhoneState;

// False, with nothing read, for a phone without clean frames, alignment or
// clean frame list: the phone is skipped. True when its leaves hold the
// statistics of its A clean frames and vectors 0 to A - 1 are filled.
// The four steps below, one after another.
bool Gather_Statistics(PhoneState& phone);

// Sets A and B; false when the phone is skipped.
bool Select_Phone(PhoneState& phone);
// The first of the lists the pass needs (the clean sentence list, the
// alignment, the clean frame list) whose member for phone index has no
// record; none when the phone has all three.
SetMgr* Missing_List(const FileSets& sets, int32_t index);
// A phone that is processed needs a prior that is a probability: finite and
// in (0, 1]. Any other value of the prior file ends the run with code 11
// (a prior of 0 would make infinite normalisation factors).
void Check_Prior(const PhoneState& phone);
bool Is_Probability(float prior);
// Reads the forest file up to the phone's tree and provides bins for its
// leaves. The forest file is read in phone order: phones that run at the
// same time take turns here.
void Read_Phone_Tree(PhoneState& phone);
// Reads the clean lists and adds every clean frame's vector to its leaf,
// the frames read by visits ahead of the walk (frame_visits.h), in parts for
// idle threads when the phone's labeler has a splitter; the unclean lists
// and the unclean frames of the visited sentences are read ahead with them.
void Gather_Clean_Vectors(PhoneState& phone);
// The same with every check and nothing rotated: each frame's vector file is
// opened, its alignment and leaf checked (the leaves get their bins) and the
// frame checked against its file, but no vector is read.
void Check_Clean_Frames(PhoneState& phone);
// The phone's alignment, clean sentence and clean frame lists, A records each.
void Read_Clean_Lists(PhoneState& phone);
