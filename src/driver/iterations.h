// The clustering iterations of one phone and its output: the unclean vectors
// join the clean ones, the labeler labels every vector with its nearest
// prototype and re-estimates the prototypes until few enough vectors change
// prototype or the iteration limit is reached, and the phone's means and (for
// a Gaussian output metric) covariances are written, or deleted when no
// prototype is left. The first labelling uses the clustering covariances,
// every later one the output metric.
#pragma once

#include <cstdint>

struct PhoneState;

// For a phone the pruning left ok, with its prototypes made.
void Cluster_Phone(PhoneState& phone);
// Reads the phone's unclean lists, B records each, and with rotate puts the
// unclean frames' vectors after its A clean ones, in unclean-frame order.
// Without rotate each frame is only checked against its vector file. What
// the statistics pass read ahead (unclean_ahead.h) is left out.
void Read_Unclean_Frames(PhoneState& phone, bool rotate);
