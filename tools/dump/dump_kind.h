// The kinds of file ramulex-dump shows: every file the program reads or
// writes, each by the name --kind takes.
#pragma once

#include <optional>
#include <string>

enum class DumpKind {
    kMeans,           // -k members: prototypes of 50 int16 values
    kCovariances,     // -g members: rows, factors, priors (diagonal or full)
    kFlpMap,          // -m
    kPriors,          // -i
    kForest,          // -t
    kVectors,         // -v members
    kAlignment,       // -a members: distid per clean frame
    kSentenceList,    // -p and -P members: sentence index per frame
    kFrameList,       // -o and -E members: frame number per frame
    kSecondRotation,  // -r
    kFirstRotation,   // -e
    kStanza,          // -1, -2 or any stanza file, plain or scrambled
    kPhones,          // -f: a stanza file read as the phone inventory
    kOptions,         // train.dat, as the run resolves it
};

// "means", "covars", "flpmap", "priors", "forest", "vectors", "alignment",
// "sentences", "frames", "rotation2", "rotation1", "stanza", "phones",
// "options".
const char* KindName(DumpKind kind);
std::optional<DumpKind> KindNamed(const std::string& name);
// Every name, separated by ", ", for the usage text.
std::string KindNames();
