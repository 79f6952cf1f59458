// One function per kind of file: each writes the file's text form, or with
// summary its counts, dimensions and ranges, into out, and throws a
// DumpError when the file does not fit its format.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "dump_context.h"

struct DumpOptions {
    bool summary = false;
    std::optional<int32_t> phone;       // one tree, for the forest
    bool dot = false;                   // the tree as Graphviz
    std::optional<int32_t> prototypes;  // of a covariance file
    std::optional<int32_t> bands;       // of a vector file without a run folder
};

void DumpMeans(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpCovariances(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpFlpMap(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpPriors(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpForest(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpVectors(const DumpContext& c, const DumpOptions& o, std::ostream& out);
// Alignments, sentence lists and frame lists.
void DumpSequence(const DumpContext& c, DumpKind kind, const DumpOptions& o, std::ostream& out);
void DumpSecondRotation(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpFirstRotation(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpStanza(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpPhones(const DumpContext& c, const DumpOptions& o, std::ostream& out);
void DumpOptionsFile(const DumpContext& c, const DumpOptions& o, std::ostream& out);

// The bytes of the file; a file that cannot be read throws a DumpError.
std::string FileBytes(const DumpContext& c);
