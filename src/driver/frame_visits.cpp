#include "driver/frame_visits.h"

#include <algorithm>
#include <climits>
#include <new>

#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/part_readers.h"
#include "driver/phone_state.h"
#include "driver/sentence_vectors.h"
#include "filesets/setmgr.h"
#include "labeler/pass_splitter.h"
#include "system/output_capture.h"
#include "system/quit_interception.h"
#include "system/trace.h"

namespace {

// True when the frames of entries first to end - 1 never go down.
bool Ascending(const SeqMgr& frames, int32_t first, int32_t end) {
    for (int32_t i = first + 1; i < end; ++i)
        if (frames.Element16(i) < frames.Element16(i - 1)) return false;
    return true;
}

int32_t VisitEnd(const SeqMgr& sentences, int32_t first, int32_t count) {
    int32_t end = first + 1;
    while (end < count && !Starts_Visit(sentences, end)) ++end;
    return end;
}

}  // namespace

bool Reading_Is_Quiet() {
    for (const TraceRecord* record :
         {&FioMgrTrace, &SetMgrTrace, &SeqMgrTrace, &RotatedMgrTrace, &BitMgrTrace})
        if (record->Display > 1 || record->Log > 1 || record->Debug > 1) return false;
    return true;
}

bool Starts_Visit(const SeqMgr& sentences, int32_t i) {
    return i == 0 || sentences.Element16(i) != sentences.Element16(i - 1);
}

FrameVisits::FrameVisits(PhoneState& phone) : phone_(phone) {
    try {
        Plan();
    } catch (const std::bad_alloc&) {
        visits_.clear();
        unclean_.clear();
        read_.clear();
        phone_.unclean_ahead.visits.clear();
    }
}

void FrameVisits::Plan() {
    const SeqMgr& sentences = phone_.buffers.clean_snts;
    const int32_t count = phone_.clean_frames;
    for (int32_t i = 0; i < count; ++i)
        if (Starts_Visit(sentences, i)) visits_.push_back({i, -1});
    read_.assign(visits_.size(), 0);
    if (phone_.unclean_ahead.lists) PlanUnclean();
}

// Each unclean visit whose frames ascend goes with the first clean visit of
// its sentence whose frames ascend, if there is one.
void FrameVisits::PlanUnclean() {
    const PhoneBuffers& buffers = phone_.buffers;
    const int32_t sentences = phone_.run.sets.vectors.count();
    std::vector<int32_t> carrier(static_cast<size_t>(std::max<int32_t>(sentences, 0)), -1);
    for (size_t v = 0; v < visits_.size(); ++v) {
        const int32_t first = visits_[v].first;
        const int32_t s = buffers.clean_snts.Element16(first);
        if (s < 0 || s >= sentences || carrier[static_cast<size_t>(s)] >= 0) continue;
        if (Ascending(buffers.clean_frms, first, End(static_cast<int32_t>(v))))
            carrier[static_cast<size_t>(s)] = static_cast<int32_t>(v);
    }
    std::vector<int32_t> last(visits_.size(), -1);
    const int32_t count = phone_.unclean_frames;
    for (int32_t j = 0; j < count;) {
        const int32_t end = VisitEnd(buffers.unclean_snts, j, count);
        const auto u = static_cast<int32_t>(unclean_.size());
        unclean_.push_back({j, end, -1});
        const int32_t s = buffers.unclean_snts.Element16(j);
        const int32_t v = s >= 0 && s < sentences ? carrier[static_cast<size_t>(s)] : -1;
        if (v >= 0 && Ascending(buffers.unclean_frms, j, end)) {
            int32_t& tail = last[static_cast<size_t>(v)];
            if (tail < 0) {
                visits_[static_cast<size_t>(v)].unclean = u;
            } else {
                unclean_[static_cast<size_t>(tail)].next = u;
            }
            tail = u;
        }
        j = end;
    }
    phone_.unclean_ahead.visits.assign(unclean_.size(), 0);
}

int32_t FrameVisits::End(int32_t v) const {
    const auto next = static_cast<size_t>(v) + 1;
    return next < visits_.size() ? visits_[next].first : phone_.clean_frames;
}

int32_t FrameVisits::Weight(int32_t v) const {
    const Visit& visit = visits_[static_cast<size_t>(v)];
    int32_t frames = End(v) - visit.first;
    for (int32_t u = visit.unclean; u >= 0; u = unclean_[static_cast<size_t>(u)].next)
        frames += unclean_[static_cast<size_t>(u)].end - unclean_[static_cast<size_t>(u)].first;
    return frames;
}

int FrameVisits::PartCount(PassSplitter* splitter, int64_t frames) const {
    if (splitter == nullptr) return 1;
    const int64_t least = std::max<int32_t>(1, splitter->MinPart());
    return static_cast<int>(std::max<int64_t>(
        1, std::min<int64_t>(static_cast<int64_t>(visits_.size()), frames / least)));
}

void FrameVisits::Read(PassSplitter* splitter) {
    const auto visits = static_cast<int32_t>(visits_.size());
    int64_t total = 0;
    for (int32_t v = 0; v < visits; ++v) total += Weight(v);
    const int parts = PartCount(splitter, total);
    if (parts < 2 || !Reading_Is_Quiet()) return;
    parts_ = parts;
    // Parts of about equal frames, cut at visits.
    cuts_.assign(static_cast<size_t>(parts) + 1, visits);
    cuts_[0] = 0;
    int64_t sum = 0;
    for (int32_t v = 0, p = 1; v < visits && p < parts; ++v) {
        for (; p < parts && sum >= total * p / parts; ++p) cuts_[static_cast<size_t>(p)] = v;
        sum += Weight(v);
    }
    std::vector<std::optional<VisitFault>> held(static_cast<size_t>(parts));
    splitter->Run(parts, [&](int p) { ReadPart(p, held[static_cast<size_t>(p)]); });
    for (std::optional<VisitFault>& fault : held)
        if (fault) faults_.push_back(std::move(*fault));
}

void FrameVisits::ReadPart(int part, std::optional<VisitFault>& fault) {
    if (cuts_[static_cast<size_t>(part)] == cuts_[static_cast<size_t>(part) + 1]) return;
    OutputCapture shown;
    CaptureScope capture(shown);
    // Nothing on a part's way quits while it unwinds: no manager it reads
    // with is destroyed there.
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    PartReader* own = nullptr;
    try {
        own = &Thread_Part_Reader(phone_);
    } catch (const DeferredQuit&) {
        Drop_Thread_Part_Reader();
        return;
    } catch (const std::bad_alloc&) {
        Drop_Thread_Part_Reader();
        return;
    }
    SentenceVectors reader(own->vectors, own->file, phone_.buffers.vector_files, own->rotated);
    bool fit = ReadVisits(reader, part, shown, fault);
    try {
        reader.Close();
    } catch (const DeferredQuit&) {
        fit = false;
    }
    // A manager that quit part way may be left unfit to read again.
    if (!fit) Drop_Thread_Part_Reader();
}

bool FrameVisits::ReadVisits(SentenceVectors& reader, int part, const OutputCapture& shown,
                             std::optional<VisitFault>& fault) {
    Reader visits(*this, reader);
    VisitFault place;
    for (int32_t v = cuts_[static_cast<size_t>(part)]; v < cuts_[static_cast<size_t>(part) + 1];
         ++v) {
        try {
            place.entry = visits_[static_cast<size_t>(v)].first;
            place.step = VisitFault::Step::kOpen;
            visits.Begin(v);
            place.step = VisitFault::Step::kCopy;
            for (const int32_t end = End(v); place.entry < end; ++place.entry)
                visits.Copy(place.entry);
            --place.entry;
            visits.Finish();
        } catch (const DeferredQuit& quit) {
            place.rc = quit.rc;
            place.message = quit.message;
            fault = std::move(place);
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Output belongs where the walk reads: the walk reads this visit again.
        if (!shown.empty()) return true;
        read_[static_cast<size_t>(v)] = 1;
        visits.Keep();
    }
    return true;
}

void FrameVisits::Reader::Begin(int32_t v) {
    PhoneBuffers& buffers = visits_.phone_.buffers;
    const Visit& visit = visits_.visits_[static_cast<size_t>(v)];
    visit_ = v;
    pending_.clear();
    next_ = 0;
    refused_.clear();
    reader_.Select(buffers.clean_snts.Element16(visit.first));
    if (visit.unclean < 0) return;
    // A frame the file refuses is refused without a word here: its unclean
    // visit meets it in its own place.
    OutputCapture not_shown;
    CaptureScope capture(not_shown);
    DeferQuits defer;
    QuitInterceptionScope quits(defer);
    try {
        for (int32_t u = visit.unclean; u >= 0; u = visits_.unclean_[static_cast<size_t>(u)].next) {
            const UncleanVisit& unclean = visits_.unclean_[static_cast<size_t>(u)];
            try {
                for (int32_t j = unclean.first; j < unclean.end; ++j)
                    reader_.Check(buffers.unclean_frms, j);
            } catch (const DeferredQuit&) {
                refused_.push_back(u);
                continue;
            }
            for (int32_t j = unclean.first; j < unclean.end; ++j)
                pending_.push_back({j, u, buffers.unclean_frms.Element16(j)});
        }
        // One unclean visit ascends on its own; several are merged.
        if (visits_.unclean_[static_cast<size_t>(visit.unclean)].next >= 0)
            std::stable_sort(pending_.begin(), pending_.end(),
                             [](const Pending& a, const Pending& b) { return a.frame < b.frame; });
    } catch (const std::bad_alloc&) {
        // Without the memory the visit carries none of them.
        pending_.clear();
        refused_.clear();
        for (int32_t u = visit.unclean; u >= 0; u = visits_.unclean_[static_cast<size_t>(u)].next)
            refused_.push_back(u);
    }
}

void FrameVisits::Reader::Copy(int32_t i) {
    PhoneBuffers& buffers = visits_.phone_.buffers;
    CopyUncleanUpTo(buffers.clean_frms.Element16(i));
    reader_.Copy(buffers.clean_snts, buffers.clean_frms, i, visits_.phone_.clean_frames,
                 buffers.vectors.row(i));
}

void FrameVisits::Reader::Finish() {
    CopyUncleanUpTo(INT32_MAX);
}

void FrameVisits::Reader::CopyUncleanUpTo(int32_t frame) {
    if (next_ >= pending_.size() || pending_[next_].frame > frame) return;
    // Their checks passed in Begin, so what can fail here is a read itself
    // (a failing device). The plain order meets that only in the unclean
    // frames' own place, after the pruning, and not at all for a phone
    // thrown away before: the fault is held and dropped, and the frames are
    // read again in their place.
    bool failed = false;
    {
        OutputCapture not_shown;
        CaptureScope capture(not_shown);
        DeferQuits defer(ActiveQuitInterception());
        QuitInterceptionScope quits(defer);
        try {
            for (; next_ < pending_.size() && pending_[next_].frame <= frame; ++next_)
                CopyUnclean(pending_[next_]);
        } catch (const DeferredQuit&) {
            failed = true;
        }
    }
    if (failed) DropUnclean();
}

void FrameVisits::Reader::DropUnclean() {
    const Visit& visit = visits_.visits_[static_cast<size_t>(visit_)];
    for (int32_t u = visit.unclean; u >= 0; u = visits_.unclean_[static_cast<size_t>(u)].next)
        if (std::find(refused_.begin(), refused_.end(), u) == refused_.end()) refused_.push_back(u);
    next_ = pending_.size();
    // The failed read may have moved the file's position past the rows it
    // left unread: the sentence starts afresh for the clean frames still to
    // come, which read their rows again.
    reader_.Close();
    reader_.Select(visits_.phone_.buffers.clean_snts.Element16(visit.first));
}

void FrameVisits::Reader::Keep() {
    const Visit& visit = visits_.visits_[static_cast<size_t>(visit_)];
    for (int32_t u = visit.unclean; u >= 0; u = visits_.unclean_[static_cast<size_t>(u)].next)
        if (std::find(refused_.begin(), refused_.end(), u) == refused_.end())
            visits_.phone_.unclean_ahead.visits[static_cast<size_t>(u)] = 1;
}

void FrameVisits::Reader::CopyUnclean(const Pending& entry) {
    PhoneState& phone = visits_.phone_;
    PhoneBuffers& buffers = phone.buffers;
    reader_.Copy(buffers.unclean_snts, buffers.unclean_frms, entry.entry, phone.unclean_frames,
                 buffers.vectors.row(phone.clean_frames + entry.entry));
}
