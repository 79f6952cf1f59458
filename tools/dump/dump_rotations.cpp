// Both rotation files, read by IndexEigMgr and EigenMgr: once as the file
// holds them (no scaling) and once in the run's 16-bit fixed point.
#include <cmath>
#include <cstring>
#include <vector>

#include "buffers/eigenmgr.h"
#include "dump_error.h"
#include "dumpers.h"
#include "program_read.h"
#include "runfolder/run_folder.h"
#include "value_stats.h"

namespace {

// The shape the second rotation must have: at least kRotated eigenvectors of exactly kWindow
// entries. DumpSecondRotation tests it last, so a file of another shape is still printed before it
// throws.
constexpr int32_t kRotated = 50;
constexpr int32_t kWindow = 9;

// Puts the little-endian word together byte by byte, so the result does not depend on the host's
// byte order: 32 00 00 00 in hex gives 50. The caller must have checked that bytes holds offset +
// 4 bytes.
int32_t HeaderWord(const std::string& bytes, size_t offset) {
    uint32_t u = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

// Throws unless length is what the header promises.
void CheckLength(const DumpContext& c, size_t length, int64_t expected, const std::string& header) {
    if (static_cast<int64_t>(length) != expected)
        throw DumpError(c.shown + ": " + std::to_string(length) + " bytes, but " + header +
                        " takes " + std::to_string(expected));
}

void PutFloats(std::ostream& out, const char* lead, const float* v, int32_t n) {
    out << lead;
    for (int32_t i = 0; i < n; ++i) out << " " << FloatText(v[i]);
    out << "\n";
}

void PutShorts(std::ostream& out, const char* lead, const int16_t* v, int32_t n) {
    out << lead;
    for (int32_t i = 0; i < n; ++i) out << " " << v[i];
    out << "\n";
}

// Whether the fixed-point form can scale the entries: all finite, not all 0.
bool Scalable(const ValueStats& entries) {
    // Finite entries with min and max both 0 are all 0, which leaves nothing to derive a scale
    // from.
    return entries.nans() + entries.infinities() == 0 && (entries.min() != 0 || entries.max() != 0);
}

// When ReadFixed skipped its read, factor comes from an object that loaded no file, so "none" is
// printed in its place.
std::string ScaleText(const ValueStats& entries, float factor) {
    return Scalable(entries) ? FloatText(factor) : std::string("none");
}

// Throws for a matrix the fixed-point form cannot scale.
void CheckEntries(const DumpContext& c, const ValueStats& entries) {
    // These two tests are the two halves of Scalable, so a file whose fixed-point read was skipped
    // is exactly one that throws here.
    if (entries.nans() + entries.infinities() > 0)
        throw DumpError(c.shown + ": " + std::to_string(entries.nans() + entries.infinities()) +
                        " eigenvector entries are not finite");
    if (entries.min() == 0 && entries.max() == 0)
        throw DumpError(c.shown + ": every eigenvector entry is 0: no scale for the fixed point");
}

// Reads the fixed-point form when the entries can be scaled.
template <class Read>
void ReadFixed(const DumpContext& c, const ValueStats& entries, Read&& read) {
    // Returns without an error so that the caller can still print the unscaled values;
    // CheckEntries throws afterwards. Until then the caller must test Scalable before it uses the
    // fixed-point entries.
    if (!Scalable(entries)) return;
    WorkingDirectory inside(c.base);
    ProgramRead(c.shown, read);
}

}  // namespace

// Size and header are checked before any reader runs, and the contents only after the text is
// written, so a wrong band or an unscalable matrix can be seen in the output that precedes the
// error.
void DumpSecondRotation(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const std::string bytes = FileBytes(c);
    if (bytes.size() < 8)
        throw DumpError(c.shown + ": " + std::to_string(bytes.size()) +
                        " bytes, shorter than its 8-byte header");
    const int32_t n = HeaderWord(bytes, 0);
    const int32_t m = HeaderWord(bytes, 4);
    // The length formula alone would let n = 0 through, since a bare 8-byte header then has the
    // expected size.
    if (n < 1 || m < 1)
        throw DumpError(c.shown + ": the header gives " + std::to_string(n) + " eigenvectors of " +
                        std::to_string(m) + " entries: none to read");
    const std::string header =
        std::to_string(n) + " eigenvectors of " + std::to_string(m) + " entries";
    // After the header each eigenvector takes a 4-byte eigenvalue, a 2-byte band index and m
    // 4-byte entries: 50 of 9 take 8 + 300 + 1800 = 2108 bytes.
    CheckLength(c, bytes.size(), 8 + 6 * int64_t{n} + 4 * int64_t{n} * m, header);
    IndexEigMgr file, fixed;
    {
        WorkingDirectory inside(c.base);
        // The last argument is what separates the two reads: 0 keeps the entries as stored, 1 in
        // the later read asks for the fixed point.
        ProgramRead(c.shown, [&] { file.ReadEigens(c.path.c_str(), -1, 0); });
    }
    ValueStats values(true), indexes, entries(true);
    for (int32_t j = 0; j < n; ++j) {
        values.Add(file.eigenvalues()[j]);
        indexes.Add(file.indexes()[j]);
    }
    for (int64_t e = 0; e < int64_t{n} * m; ++e) entries.Add(file.eigenvectors()[e]);
    // Has to follow the loop above, because Scalable can only judge entries once every value has
    // been added.
    ReadFixed(c, entries, [&] { fixed.ReadEigens(c.path.c_str(), -1, 1); });
    out << "second rotation " << c.shown << ": " << header << ", scale factor "
        << ScaleText(entries, fixed.scale_factor()) << "\n";
    if (o.summary) {
        out << "eigenvalues: " << values.Text() << "\n";
        out << "band indexes: " << indexes.Text() << "\n";
        out << "entries: " << entries.Text() << "\n";
    } else {
        for (int32_t j = 0; j < n; ++j) {
            out << "eigenvector " << j << ": band " << file.indexes()[j] << ", eigenvalue "
                << FloatText(file.eigenvalues()[j]) << "\n";
            // Eigenvector j starts at entry j * m, so with m = 9 eigenvector 2 covers entries 18
            // to 26. The fixed-point array is laid out the same way.
            PutFloats(out, "  entries:", file.eigenvectors() + int64_t{j} * m, m);
            if (Scalable(entries))
                PutShorts(out, "  fixed point:", fixed.short_eigenvectors() + int64_t{j} * m, m);
        }
    }
    CheckEntries(c, entries);
    for (int32_t j = 0; j < n; ++j) {
        const int16_t band = file.indexes()[j];
        // When c.bands is 0 the band count is unknown and only a negative index is refused. With
        // 50 bands, 49 is the last one accepted.
        if (band < 0 || (c.bands > 0 && band >= c.bands))
            throw DumpError(c.shown + ": eigenvector " + std::to_string(j) + " reads band " +
                            std::to_string(band) + ", outside 0 to " +
                            (c.bands > 0 ? std::to_string(c.bands - 1) : std::string("bands - 1")));
    }
    // A file consistent with its own header can still fail here: 49 of 9 has too few eigenvectors,
    // 60 of 13 too many entries in each.
    if (n < kRotated || m != kWindow)
        throw DumpError(c.shown + ": " + header + ": the rotation takes at least 50 of 9 entries");
}

// Follows the same order as DumpSecondRotation, for a square matrix without band indexes. Of the
// fixed-point read only the scale factor is shown, not the scaled entries.
void DumpFirstRotation(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const std::string bytes = FileBytes(c);
    if (bytes.size() < 8)
        throw DumpError(c.shown + ": " + std::to_string(bytes.size()) +
                        " bytes, shorter than its 8-byte header");
    // Printed as found and not used in any check; the order comes from the second word.
    const int32_t word = HeaderWord(bytes, 0);
    const int32_t n = HeaderWord(bytes, 4);
    if (n < 1)
        throw DumpError(c.shown + ": the header gives order " + std::to_string(n) +
                        ": no matrix to read");
    const std::string header = "order " + std::to_string(n);
    // n eigenvalues and n rows of n entries, 4 bytes each, follow the header: order 2 takes 8 + 8
    // + 16 = 32 bytes.
    CheckLength(c, bytes.size(), 8 + 4 * int64_t{n} + 4 * int64_t{n} * n, header);
    EigenMgr file, fixed;
    {
        WorkingDirectory inside(c.base);
        ProgramRead(c.shown, [&] { file.ReadEigens(c.path.c_str(), c.bands, -1, 0); });
    }
    ValueStats values(true), entries(true);
    for (int32_t j = 0; j < n; ++j) values.Add(file.eigenvalues()[j]);
    for (int64_t e = 0; e < int64_t{n} * n; ++e) entries.Add(file.eigenvectors()[e]);
    ReadFixed(c, entries, [&] { fixed.ReadEigens(c.path.c_str(), c.bands, -1, 1); });
    out << "first rotation " << c.shown << ": " << header << ", first word " << word
        << ", scale factor " << ScaleText(entries, fixed.scale_factor()) << "\n";
    if (o.summary) {
        out << "eigenvalues: " << values.Text() << "\n";
        out << "entries: " << entries.Text() << "\n";
    } else {
        PutFloats(out, "eigenvalues:", file.eigenvalues(), n);
        for (int32_t r = 0; r < n; ++r) {
            const std::string lead = "row " + std::to_string(r) + ":";
            // The matrix is stored row after row, so row r starts at entry r * n.
            PutFloats(out, lead.c_str(), file.eigenvectors() + int64_t{r} * n, n);
        }
    }
    CheckEntries(c, entries);
}
