/*
 * Carries out one request and turns the outcome into text, an .npy file or an error line with an
 * exit status. A request for rotated vectors goes straight to the run folder and the run of its
 * phone. Any other request first finds the file's context, then settles its kind, then hands both
 * to the dumper of that kind; the order matters because the kind is read from the context. Helpers
 * report trouble by throwing, and the entry point turns the two error types into status 1 or 2.
 */
#include "dump.h"

#include <filesystem>
#include <fstream>

#include "dump_error.h"
#include "npy_file.h"
#include "phone_run.h"

namespace {

constexpr int64_t kDimension = 50;

// The kind given, else the one the run gives the file.
DumpKind KindOf(const DumpRequest& r, const DumpContext& c) {
    // A given kind wins even where the run names the file as something else.
    if (r.kind) return *r.kind;
    if (const std::optional<DumpKind> k = c.kind()) return *k;
    // A train.dat whose folder does not resolve has no run to name it, so its file name alone
    // sends it to the options dump.
    if (!c.folder && std::filesystem::path(r.file).filename() == "train.dat")
        return DumpKind::kOptions;
    if (c.named_as.empty())
        throw UsageError(r.file + ": no option of a run names it: give --kind (" + KindNames() +
                         ")");
    // Reached only when the run's names disagree: a file that both -m and -i point to is reported
    // as "flpmap or priors".
    std::string kinds;
    for (DumpKind k : c.named_as) kinds += std::string(kinds.empty() ? "" : " or ") + KindName(k);
    throw UsageError(r.file + ": the run names it as " + kinds + ": give --kind");
}

void Dump(DumpKind kind, const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    switch (kind) {
        case DumpKind::kMeans:
            return DumpMeans(c, o, out);
        case DumpKind::kCovariances:
            return DumpCovariances(c, o, out);
        case DumpKind::kFlpMap:
            return DumpFlpMap(c, o, out);
        case DumpKind::kPriors:
            return DumpPriors(c, o, out);
        case DumpKind::kForest:
            return DumpForest(c, o, out);
        case DumpKind::kVectors:
            return DumpVectors(c, o, out);
        case DumpKind::kAlignment:
        case DumpKind::kSentenceList:
        case DumpKind::kFrameList:
            return DumpSequence(c, kind, o, out);
        case DumpKind::kSecondRotation:
            return DumpSecondRotation(c, o, out);
        case DumpKind::kFirstRotation:
            return DumpFirstRotation(c, o, out);
        case DumpKind::kStanza:
            return DumpStanza(c, o, out);
        case DumpKind::kPhones:
            return DumpPhones(c, o, out);
        case DumpKind::kOptions:
            return DumpOptionsFile(c, o, out);
    }
}

void WriteRotated(const DumpRequest& r, std::ostream& out) {
    std::filesystem::path dir = r.file;
    // Both the folder and the train.dat in it are accepted: "run/train.dat" becomes "run".
    if (std::filesystem::path(r.file).filename() == "train.dat") dir = dir.parent_path();
    const DumpContext c = RunFolderContext(dir.string());
    const PhoneRun run = RunPhone(c, *r.rotated);
    // Tested before the output is opened, so a skipped phone does not truncate an existing .npy.
    if (run.skipped)
        throw DumpError(r.file + ": phone " + std::to_string(*r.rotated) +
                        " has no clean frames, alignment or clean frame list: the run skips it");
    const std::string path = r.npy.empty() ? "phone" + std::to_string(*r.rotated) + ".npy" : r.npy;
    const int64_t rows = run.clean + run.unclean;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = EncodeNpyInt16(run.vectors, rows, kDimension);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last bytes, so the test after it also catches a write that fails only at
    // that point.
    file.close();
    if (!file) throw UsageError(path + ": cannot be written");
    out << "phone " << *r.rotated << ": " << rows << " rotated vectors (" << run.clean
        << " clean, then " << run.unclean << " unclean) of " << kDimension << " components in "
        << path << "\n";
}

}  // namespace

int RunDump(const DumpRequest& request, std::ostream& out, std::ostream& err) {
    try {
        if (request.rotated) {
            WriteRotated(request, out);
            return 0;
        }
        const DumpContext c = FindContext(request.file);
        const DumpKind kind = KindOf(request, c);
        const DumpOptions& o = request.options;
        if ((o.dot || o.phone) && kind != DumpKind::kForest)
            throw UsageError("--phone and --dot pick a tree of a forest, not of " +
                             std::string(KindName(kind)));
        Dump(kind, c, o, out);
        return 0;
    } catch (const DumpError& e) {
        // A dumper may have written part of its text before it throws; the flush puts that part
        // ahead of the reason when both streams share a terminal.
        out.flush();
        err << "ramulex-dump: " << e.what() << "\n";
        return 1;
    } catch (const UsageError& e) {
        out.flush();
        err << "ramulex-dump: " << e.what() << "\n";
        return 2;
    }
}
