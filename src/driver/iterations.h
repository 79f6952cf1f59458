// The clustering iterations of one phone and its output: the unclean vectors
// join the clean ones, the labeler labels every vector with its nearest
// prototype and re-estimates the prototypes until few enough vectors change
// prototype or the iteration limit is reached, and the phone's means and (for
// a Gaussian output metric) covariances are written, or deleted when no
// prototype is left. The first labelling uses the clustering covariances,
// every later one the output metric.
#pragma once

struct PhoneState;

// For a phone the pruning left ok, with its prototypes made.
void Cluster_Phone(PhoneState& phone);
// Writes (or deletes) the output files that Cluster_Phone held, if any, from
// the phone's buffers.
void Write_Held_Output(PhoneState& phone);
