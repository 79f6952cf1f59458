// The read-and-rotate phase of a phone's statistics pass, by visits. A visit
// is a run of consecutive entries of the clean lists in one sentence: the
// walk in list order opens the sentence's vector file once for it and reads
// ahead along it (sentence_vectors.h).
//
// A visit also reads the unclean frames of its sentence that the unclean
// walk of the iterations would read in a visit of their own, when both
// visits ask for their frames in ascending order: merged in frame order the
// requests stay ascending, which no check of either visit can tell from its
// own, and a frame's rotated vector depends only on its file and frame. The
// unclean lists are then read ahead (unclean_ahead.h), and an unclean frame
// that its vector file refuses leaves its unclean visit to its own place.
//
// On several threads, the visits are read ahead of the walk, in parts of
// whole visits that idle threads take (a split at a sentence switch changes
// no read), each part on a reader of its thread's own (part_readers.h). The
// walk then checks and accumulates every frame in list order and reads, as
// it always did, every visit that was not read ahead. Reading ahead never
// ends the run and shows nothing: a part holds the first fault it meets and
// leaves the rest of its visits, and a visit that faulted, or whose reading
// would have shown output, is read again by the walk, which meets the fault
// or shows the output where the walk in one piece does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class OutputCapture;
class PassSplitter;
class SentenceVectors;
class SeqMgr;
struct PhoneState;

// True when reading and rotating frames shows and logs nothing: the traces
// of the managers that read them are off. Nothing is read ahead otherwise,
// since the output of a read belongs where the walk in one piece reads.
bool Reading_Is_Quiet();

// True when entry i of the sentence list begins a visit: the first entry, or
// one whose sentence is not the one before it.
bool Starts_Visit(const SeqMgr& sentences, int32_t i);

// The first fault a part met: where, and the quit it held.
struct VisitFault {
    enum class Step { kOpen, kCopy };  // the open at the switch, or the frame's copy
    int32_t entry = 0;                 // of the clean lists
    Step step = Step::kOpen;
    int16_t rc = 0;
    std::string message;
};

class FrameVisits {
  public:
    // The visits of the phone's clean lists, which must be read, with the
    // unclean visits each carries when the unclean lists were read ahead.
    // Without the memory for the plan each visit carries none.
    explicit FrameVisits(PhoneState& phone);
    FrameVisits(const FrameVisits&) = delete;
    FrameVisits& operator=(const FrameVisits&) = delete;

    // Reads the visits ahead in parts when there is a splitter, the phone
    // frames enough for two parts and reading is quiet; otherwise reads
    // nothing. There are as many parts as the frames fill, whatever the
    // threads idle now: the phone's thread reads those that no thread has
    // taken when it is done with its own, and threads that fall idle
    // meanwhile take the others.
    void Read(PassSplitter* splitter);
    // True when visit v (in list order) was read ahead.
    bool read(int32_t v) const {
        return v >= 0 && static_cast<size_t>(v) < read_.size() && read_[static_cast<size_t>(v)];
    }
    int parts() const { return parts_; }
    // The faults the parts met, one at most per part, in list order.
    const std::vector<VisitFault>& faults() const { return faults_; }

    // The reading of visits one after another with one reader, in list
    // order: Begin, Copy for each clean entry of the visit in order, Finish.
    class Reader {
      public:
        Reader(FrameVisits& visits, SentenceVectors& reader) : visits_(visits), reader_(reader) {}
        // Opens visit v's sentence; the unclean frames it carries are
        // checked against its file.
        void Begin(int32_t v);
        // Reads clean entry i into its row, after the unclean frames below it.
        void Copy(int32_t i);
        // Reads the rest of the visit's unclean frames.
        void Finish();
        // Records the unclean visits the visit carried as read, but those
        // with a frame their file refuses.
        void Keep();

      private:
        // An unclean entry of the visit, with its unclean visit and frame.
        struct Pending {
            int32_t entry;
            int32_t visit;
            int32_t frame;
        };
        // Reads the pending unclean entries up to frame; a read that fails
        // is not reported and drops the visit's unclean frames (DropUnclean).
        void CopyUncleanUpTo(int32_t frame);
        void CopyUnclean(const Pending& entry);
        // Leaves every unclean visit of the visit to its own place and
        // opens the sentence afresh.
        void DropUnclean();

        FrameVisits& visits_;
        SentenceVectors& reader_;
        int32_t visit_ = -1;
        std::vector<Pending> pending_;  // in frame order
        size_t next_ = 0;               // the first pending entry not read
        std::vector<int32_t> refused_;  // unclean visits with a frame the file refuses
    };

  private:
    struct Visit {
        int32_t first = 0;     // its first clean entry; it ends where the next begins
        int32_t unclean = -1;  // the first unclean visit it carries, or none
    };
    struct UncleanVisit {
        int32_t first = 0;  // its first unclean entry
        int32_t end = 0;
        int32_t next = -1;  // the next unclean visit the same visit carries, or none
    };

    void Plan();
    void PlanUnclean();
    int32_t End(int32_t v) const;
    int32_t Weight(int32_t v) const;
    int PartCount(PassSplitter* splitter, int64_t frames) const;
    void ReadPart(int part, std::optional<VisitFault>& fault);
    // Reads the part's visits until one faults or shows output; false when
    // one faulted, which may leave reader unfit to read again.
    bool ReadVisits(SentenceVectors& reader, int part, const OutputCapture& shown,
                    std::optional<VisitFault>& fault);

    PhoneState& phone_;
    std::vector<Visit> visits_;
    std::vector<UncleanVisit> unclean_;
    std::vector<char> read_;     // by visit, each set by the part that reads it
    std::vector<int32_t> cuts_;  // part p reads visits cuts_[p] to cuts_[p + 1] - 1
    std::vector<VisitFault> faults_;
    int parts_ = 0;
};
