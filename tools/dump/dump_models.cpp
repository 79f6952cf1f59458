// Means and covariance files. The program only writes them (ProMgr,
// CovMgr); they are decoded by the decoders the output survey uses.
#include <cmath>
#include <filesystem>
#include <vector>

#include "covariance_files.h"
#include "dump_error.h"
#include "dumpers.h"
#include "labeler/cholesky.h"
#include "means_files.h"
#include "value_stats.h"

namespace {

constexpr int kBands = 50;
constexpr int kDiagonal = 50;
constexpr int kFull = 1275;

void PutRow(std::ostream& out, const char* lead, const float* v, int n) {
    out << lead;
    for (int i = 0; i < n; ++i) out << " " << FloatText(v[i]);
    out << "\n";
}

// Prototypes in the means file beside a covariance file, or none.
std::optional<int32_t> PrototypesBeside(const DumpContext& c) {
    // The path is set only for a numbered member of a run's file set, so a file outside a run gets
    // no count from here.
    if (c.means_path.empty()) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(c.base) / c.means_path, ec);
    // A prototype takes 50 int16 values, 100 bytes, so 1200 bytes give 12. A missing, empty or
    // uneven means file counts as no information and not as an error of the covariance file.
    if (ec || size == 0 || size % (2 * kBands) != 0) return std::nullopt;
    return static_cast<int32_t>(size / (2 * kBands));
}

struct CovarianceShape {
    int32_t prototypes = 0;
    int entries = 0;
    std::string source;  // how the count was found
};

// The prototype count: --prototypes, else the means file of the same phone,
// else the one count that the length allows (with the run's metric, or
// with either row size when only one of them fits).
CovarianceShape ShapeOf(const DumpContext& c, const DumpOptions& o, size_t length) {
    CovarianceShape s;
    std::vector<int> sizes;
    // A metric with known rows leaves one size to try. The Euclidean marker -1 and the unknown 0
    // both fall through to trying the two sizes.
    if (c.covariance_entries > 0) {
        sizes = {c.covariance_entries};
    } else {
        sizes = {kDiagonal, kFull};
    }
    std::optional<int32_t> count = o.prototypes;
    s.source = "--prototypes";
    if (!count) {
        count = PrototypesBeside(c);
        // Set even when no count was found, which does no harm: the source is used only together
        // with a count, and a fit by length carries its own text.
        s.source = "the means file " + c.means_path;
    }
    std::vector<CovarianceShape> fits;
    for (int entries : sizes) {
        // Each prototype stores its row plus two more floats, the factor and the prior: 52 x 4 =
        // 208 bytes when diagonal, 1277 x 4 = 5108 when full.
        const size_t row = static_cast<size_t>(entries + 2) * 4;
        if (count) {
            // With a count the length must match exactly: 12 diagonal prototypes need 2496 bytes.
            // A count that disagrees is not dropped in favour of the length, so the mismatch is
            // reported.
            if (length == row * static_cast<size_t>(*count))
                fits.push_back({*count, entries, s.source});
        } else if (length > 0 && length % row == 0) {
            fits.push_back({static_cast<int32_t>(length / row), entries, "the file's length"});
        }
    }
    if (fits.size() == 1) return fits.front();
    // Without a count a length can divide both ways: 265616 bytes are 1277 diagonal or 52 full
    // prototypes. Guessing would print plausible nonsense, so the caller has to decide.
    if (fits.size() > 1)
        throw UsageError(c.shown + ": " + std::to_string(length) +
                         " bytes fit both diagonal and full rows; give --prototypes");
    // Nothing fitted, so the message lists every row size that was tried.
    std::string expected;
    for (int entries : sizes) {
        if (!expected.empty()) expected += " or ";
        expected += std::to_string(entries + 2) + " x 4 bytes";
    }
    throw DumpError(c.shown + ": " + std::to_string(length) + " bytes is not " +
                    (count ? std::to_string(*count) + " prototypes (from " + s.source + ")"
                           : std::string("a whole number of prototypes")) +
                    " of " + expected);
}

bool IsProbability(float p) {
    return std::isfinite(p) && p > 0.0f && p <= 1.0f;
}

// Whether a full row (the inverse covariance's packed lower triangle with
// doubled off-diagonal values) is positive definite.
bool PositiveDefinite(const std::vector<float>& row) {
    // Works on a copy in double, as the factorisation is handed a writable array and the caller's
    // row must keep its values for printing.
    std::vector<double> a(row.begin(), row.end());
    // Halves only the entries below the diagonal, undoing their doubling; with the doubled values
    // the test would judge a different matrix.
    for (int r = 0; r < kBands; ++r)
        for (int col = 0; col < r; ++col) a[PackedIndex(r, col)] /= 2;
    // A result of 0 from the factorisation is taken as success, that is, positive definite.
    return CholeskyFactor(a.data(), kBands) == 0;
}

// Every value finite, the variances of the diagonal positive, every prior
// a probability.
void CheckCovariances(const DumpContext& c, const CovarianceFile& f, bool full) {
    // Always throws, so the first bad value ends the check. The texts passed as what end in a
    // comma where they carry a remark, to read as "inverse variance 7, not a positive finite
    // value, is -1".
    auto fail = [&](size_t i, const std::string& what, float v) {
        throw DumpError(c.shown + ": prototype " + std::to_string(i) + ": " + what + " is " +
                        FloatText(v));
    };
    for (size_t i = 0; i < f.rows.size(); ++i) {
        const std::vector<float>& row = f.rows[i];
        for (int r = 0; r < kBands; ++r) {
            // A diagonal row has no columns, so the inner loop runs once and r itself is the
            // index. A full row visits columns 0 to r, and only the entry at col == r has to be
            // positive.
            for (int col = 0; col <= (full ? r : 0); ++col) {
                const float v = row[static_cast<size_t>(full ? PackedIndex(r, col) : r)];
                const bool diagonal = !full || col == r;
                if (!std::isfinite(v) || (diagonal && v <= 0.0f))
                    fail(i,
                         diagonal ? "inverse variance " + std::to_string(r) +
                                        ", not a positive finite value,"
                                  : "value (" + std::to_string(r) + ", " + std::to_string(col) +
                                        "), not finite,",
                         v);
            }
        }
        if (!std::isfinite(f.factors[i])) fail(i, "the normalisation factor", f.factors[i]);
        if (!IsProbability(f.priors[i])) fail(i, "the prior, not in (0, 1],", f.priors[i]);
    }
}

}  // namespace

void DumpMeans(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const std::string bytes = FileBytes(c);
    if (bytes.empty())
        throw DumpError(c.shown + ": 0 bytes: a means file holds at least one prototype");
    // Tested before decoding, so a cut-off file is refused as a whole and its leading prototypes
    // are not shown.
    if (bytes.size() % (2 * kBands) != 0)
        throw DumpError(c.shown + ": " + std::to_string(bytes.size()) +
                        " bytes is not a whole number of 100-byte prototypes");
    const auto protos = DecodeMeans(bytes, kBands);
    // Applies only when a run gives the limit; 0 means it is not known.
    if (c.max_clusters > 0 && static_cast<int32_t>(protos.size()) > c.max_clusters)
        throw DumpError(c.shown + ": " + std::to_string(protos.size()) +
                        " prototypes, more than the run's -x of " + std::to_string(c.max_clusters));
    out << "means " << c.shown << ": " << protos.size() << " prototypes of " << kBands
        << " components\n";
    if (o.summary) {
        ValueStats all;
        for (const auto& p : protos)
            for (int16_t v : p) all.Add(v);
        out << "values: " << all.Text() << "\n";
        return;
    }
    for (size_t i = 0; i < protos.size(); ++i) {
        out << "prototype " << i << ":";
        for (int16_t v : protos[i]) out << " " << v;
        out << "\n";
    }
}

void DumpCovariances(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    const std::string bytes = FileBytes(c);
    // The shape must be settled before decoding, because the bytes themselves do not say whether
    // the rows are diagonal or full.
    const CovarianceShape shape = ShapeOf(c, o, bytes.size());
    const CovarianceFile f = DecodeCovariances(bytes, shape.entries);
    const bool full = shape.entries == kFull;
    out << "covariances " << c.shown << ": " << shape.prototypes << " prototypes (from "
        << shape.source << "), " << (full ? "full" : "diagonal") << ", " << shape.entries
        << " values per row\n";
    if (o.summary) {
        ValueStats rows(true), factors(true), priors(true);
        for (size_t i = 0; i < f.rows.size(); ++i) {
            for (float v : f.rows[i]) rows.Add(v);
            factors.Add(f.factors[i]);
            priors.Add(f.priors[i]);
        }
        out << "rows: " << rows.Text() << "\n";
        out << "factors: " << factors.Text() << "\n";
        // The sum is printed for the reader to judge; the check at the end tests each prior on its
        // own, not their total.
        out << "priors: " << priors.Text() << ", sum " << DoubleText(priors.sum()) << "\n";
        // Only reported: a matrix that is not positive definite does not make the dump fail.
        if (full)
            for (size_t i = 0; i < f.rows.size(); ++i)
                out << "prototype " << i << ": "
                    << (PositiveDefinite(f.rows[i]) ? "positive definite" : "not positive definite")
                    << "\n";
    } else {
        for (size_t i = 0; i < f.rows.size(); ++i) {
            out << "prototype " << i << ": factor " << FloatText(f.factors[i]) << ", prior "
                << FloatText(f.priors[i]) << "\n";
            if (!full) {
                PutRow(out, "  row:", f.rows[i].data(), kDiagonal);
                continue;
            }
            for (int r = 0; r < kBands; ++r) {
                const std::string lead = "  row " + std::to_string(r) + ":";
                // Relies on the packed order keeping a row's values side by side: row r starts at
                // PackedIndex(r, 0) and has r + 1 of them, so row 0 prints one value and row 49
                // prints fifty.
                PutRow(out, lead.c_str(), f.rows[i].data() + PackedIndex(r, 0), r + 1);
            }
        }
    }
    // Runs after the printing, so a file with a bad value is still shown in full before the error
    // that names the value ends the dump with status 1.
    CheckCovariances(c, f, full);
}
