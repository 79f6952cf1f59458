// State sequence files (alignments, sentence and frame lists), read by
// SeqMgr, and vector files, read by FioMgr as the run reads them.
#include <map>
#include <vector>

#include "buffers/seqmgr.h"
#include "dump_error.h"
#include "dumpers.h"
#include "program_read.h"
#include "runfolder/run_folder.h"
#include "system/fiomgr.h"
#include "value_stats.h"

namespace {

// The frame list is the default case, so callers must pass one of the three list kinds.
const char* ListName(DumpKind kind) {
    switch (kind) {
        case DumpKind::kAlignment:
            return "alignment";
        case DumpKind::kSentenceList:
            return "sentence list";
        default:
            return "frame list";
    }
}

// Why value v of entry k cannot be in a list of kind, or "".
std::string OutOfRange(const DumpContext& c, DumpKind kind, int32_t v) {
    if (kind == DumpKind::kAlignment) {
        // Distids count from 1, so 0 is refused even when the size of the FLP map is unknown, and
        // c.distids itself is still accepted. No test for a negative is needed, as alignments are
        // read unsigned.
        if (v == 0) return "distid 0";
        if (c.distids > 0 && v > c.distids)
            return "distid " + std::to_string(v) + ", beyond the FLP map's " +
                   std::to_string(c.distids);
        return "";
    }
    if (v < 0)
        return "a negative " + std::string(kind == DumpKind::kFrameList ? "frame" : "sentence") +
               " " + std::to_string(v);
    // Sentences count from 0: in a run of 10, sentence 9 is the last accepted. A frame list gets
    // no upper limit here, only the sign test above.
    if (kind == DumpKind::kSentenceList && c.sentences > 0 && v >= c.sentences)
        return "sentence " + std::to_string(v) + ", beyond the run's " +
               std::to_string(c.sentences) + " sentences";
    return "";
}

}  // namespace

// Writes all entries or their summary first and checks ranges afterwards, so an error about one
// entry comes with the list around it.
void DumpSequence(const DumpContext& c, DumpKind kind, const DumpOptions& o, std::ostream& out) {
    const size_t length = FileBytes(c).size();
    if (length % 2 != 0)
        throw DumpError(c.shown + ": " + std::to_string(length) +
                        " bytes is not a whole number of 16-bit entries");
    const auto count = static_cast<int32_t>(length / 2);
    SeqMgr list;
    {
        WorkingDirectory inside(c.base);
        ProgramRead(c.shown, [&] {
            // The buffer is made for at least one entry even when the file is empty, while
            // ReadSequence still gets the true count of 0.
            list.CreateBuffer(2, count > 0 ? count : 1, 1);
            list.ReadSequence(c.path.c_str(), count);
        });
    }
    std::vector<int32_t> values;
    // The same 16 bits are taken as unsigned for an alignment and signed for the other lists: FF
    // FF is distid 65535 or entry -1. Values are kept as int32_t because that holds both ranges.
    for (int32_t k = 0; k < count; ++k)
        values.push_back(kind == DumpKind::kAlignment ? list.ElementU16(k) : list.Element16(k));
    out << ListName(kind) << " " << c.shown << ": " << count << " entries";
    if (c.member > 0) out << " of phone " << c.member;
    out << "\n";
    if (o.summary) {
        ValueStats all;
        for (int32_t v : values) all.Add(v);
        out << "values: " << all.Text() << "\n";
        if (kind == DumpKind::kAlignment) {
            // The map is ordered, so distids come out ascending. Those the check below refuses are
            // counted too.
            std::map<int32_t, int32_t> frames;
            for (int32_t v : values) ++frames[v];
            for (const auto& [distid, n] : frames)
                out << "distid " << distid << ": " << n << " frames\n";
        }
    } else {
        for (int32_t k = 0; k < count; ++k) out << "entry " << k << ": " << values[k] << "\n";
    }
    for (int32_t k = 0; k < count; ++k) {
        const std::string why = OutOfRange(c, kind, values[k]);
        if (!why.empty())
            throw DumpError(c.shown + ": entry " + std::to_string(k) + " holds " + why);
    }
}

void DumpVectors(const DumpContext& c, const DumpOptions& o, std::ostream& out) {
    // An explicit option wins over the run folder's band count, and 50 applies when neither is
    // given.
    const int32_t bands = o.bands ? *o.bands : c.bands > 0 ? c.bands : 50;
    const std::string bytes = FileBytes(c);
    const size_t frame_bytes = 2 * static_cast<size_t>(bands);
    // Each band takes 2 bytes, so at 50 bands 300 bytes make 3 frames and 250 are refused. An
    // empty file passes as 0 frames.
    if (bytes.size() % frame_bytes != 0)
        throw DumpError(c.shown + ": " + std::to_string(bytes.size()) +
                        " bytes is not a whole number of frames of " + std::to_string(bands) +
                        " bands");
    const auto frames = static_cast<int32_t>(bytes.size() / frame_bytes);
    std::vector<int16_t> values(static_cast<size_t>(frames) * bands);
    {
        WorkingDirectory inside(c.base);
        ProgramRead(c.shown, [&] {
            FioMgr file;
            file.Fio_Open(c.path.c_str(), "read", 1, 1);
            // For an empty file there is no storage to read into, so only the open and the close
            // are carried out.
            if (!values.empty()) file.Read(values.data(), static_cast<int32_t>(bytes.size()));
            file.Close();
        });
    }
    out << "vectors " << c.shown << ": " << frames << " frames of " << bands << " bands\n";
    if (o.summary) {
        ValueStats all;
        for (int16_t v : values) all.Add(v);
        out << "values: " << all.Text() << "\n";
        return;
    }
    // Frames lie one after another: at 50 bands, band 3 of frame 2 is element 103. No range check
    // follows, unlike for the lists.
    for (int32_t f = 0; f < frames; ++f) {
        out << "frame " << f << ":";
        for (int32_t b = 0; b < bands; ++b)
            out << " " << values[static_cast<size_t>(f) * bands + b];
        out << "\n";
    }
}
