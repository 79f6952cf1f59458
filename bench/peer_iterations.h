// The iteration figures beside the peer's: the peer script (peer_kmeans.py,
// scikit-learn's k-means with Elkan's algorithm on one thread) writes its
// data and starting prototypes and times ten iterations from that start;
// the labeler then runs ten Euclidean iterations (labelling, binning, new
// means) on the same data from the same start, each timed.
#pragma once

#include <cstdint>
#include <string>

struct PeerFigures {
    bool ran = false;      // the script ran and wrote the data
    double seconds = 0.0;  // the peer's median per iteration; 0 without the peer
    std::string note;      // the peer's own words: its version, or why it has no figure
};

// Runs the script (with OMP_NUM_THREADS=1 and without the OpenBLAS tuning
// variables) to write dir/vectors.bin and dir/start.bin for protos
// prototypes and to time the peer on them.
PeerFigures RunPeer(const std::string& script, const std::string& dir, int32_t protos);

// The median time of one of ten iterations of the labeler on the data in dir.
double LabelerIterations(const std::string& dir, int32_t protos);
