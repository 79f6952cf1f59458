/*
 * Turns a directory, a corpus name and a number range into a series of file names, and keeps one
 * frame count for each member. CreateSet must come first, because it sets the range and allocates
 * the list that QuerySet fills and LogMissing and CopySet read. BuildName writes every name into
 * the same field, so a name lasts only until the next BuildName or QuerySet on that set.
 */
#include "filesets/setmgr.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "system/bitmgr.h"
#include "system/dspmgr.h"
#include "system/fiomgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {
void Trace(const char* label, const char* description) {
    SysMgr_Trace(SetMgrTrace.Display, 1, label, description);
}
}  // namespace

SetMgr::SetMgr() {
    Trace("SetMgr -> Constructor", "Initializing SetMgr");
}

SetMgr::~SetMgr() {
    Trace("SetMgr -> Destructor", "Freeing file set");
    if (frames_ != nullptr) BitMgr_Free(frames_);
    frames_ = nullptr;
}

void SetMgr::CreateSet(const char* set_name, const char* path, const char* corpus,
                       const char* range) {
    Trace("SetMgr -> CreateSet", "Creating file set");
    set_name_.AssignOption(set_name, "the set name");
    path_.AssignOption(path, "the path of a file set");
    corpus_.AssignOption(corpus, "the corpus");
    range_.AssignOption(range, "the sentence range");

    std::sscanf(range, "%hd - %hd", &first_, &last_);
    // Both ends belong to the range: "3 - 7" gives 7 - 3 + 1 = 5 members, "5 - 5" gives one, and a
    // range that runs backwards gives none, so every loop over the members is skipped.
    count_ = last_ >= first_ ? static_cast<int16_t>(last_ - first_ + 1) : 0;

    // A set can be created again; its earlier list goes first, or it would leak.
    if (frames_ != nullptr) BitMgr_Free(frames_);
    frames_ = static_cast<int32_t*>(BitMgr_Alloc(count_, sizeof(int32_t), "Frame List"));
    // Until QuerySet measures them, all members have zero frames and would count as missing.
    for (int32_t k = 0; k < count_; ++k) frames_[k] = 0;

    if (SetMgrTrace.Display >= 2) {
        std::string label = set_name;
        // Dots fill short names to the 20 columns of the format, so "Vectors" gets 13 of them; a
        // longer name is not cut.
        if (label.size() < 20) label.append(20 - label.size(), '.');
        char line[512];
        std::snprintf(line, sizeof line, "%20s %8s, path %s, sentences %d to %d", label.c_str(),
                      corpus, path, first_, last_);
        DspMgr_Show(5, line);
    }
    if (SetMgrTrace.Log >= 2) {
        Logfile& log = TrainingLogger();
        log.section("Creating File Set");
        log.print("%-24s %s", "Set Name", set_name);
        log.flush();
        log.print("%-24s %s, path %s", "Corpus", corpus, path);
        log.flush();
        log.print("%-24s %d - %d\n", "Sentences", first_, last_);
        log.flush();
    }
}

void SetMgr::BuildName(int32_t k) {
    const char* path = path_.c_str();
    size_t len = std::strlen(path);
    const char* separator = len > 0 && path[len - 1] == '/' ? "" : "/";
    // Path (63), separator, corpus (8), dot and any 32-bit number fit here.
    char name[160];
    // With path "snt/", corpus "training1", first_ 1 and k 4 this gives "snt/training.005": the
    // corpus is cut to eight characters and the number padded to three digits. The sum is made in
    // 64 bits so that a large k cannot overflow it.
    std::snprintf(name, sizeof name, "%s%s%.8s.%03lld", path, separator, corpus_.c_str(),
                  static_cast<long long>(first_) + k);
    // A name that does not fit the field must not leave the previous one
    // there for the next open to use.
    if (!file_name_.Assign(name)) {
        std::string message = std::string("ERROR: File set ") + set_name_.c_str() +
                              ": member name " + name + " is " + std::to_string(std::strlen(name)) +
                              " characters long, at most " +
                              std::to_string(decltype(file_name_)::kCapacity - 1) + " are allowed";
        SysMgr_Quit(5, message.c_str());
    }
}

void SetMgr::CopySet(const SetMgr& other) {
    // Without this test a self-copy would free its own list, then find it null and return with the
    // counts lost.
    if (this == &other) return;
    set_name_ = other.set_name_;
    file_name_ = other.file_name_;
    path_ = other.path_;
    corpus_ = other.corpus_;
    range_ = other.range_;
    first_ = other.first_;
    last_ = other.last_;
    count_ = other.count_;
    total_frames_ = other.total_frames_;
    max_frames_ = other.max_frames_;
    missing_ = other.missing_;
    record_size_ = other.record_size_;
    header_size_ = other.header_size_;
    if (frames_ != nullptr) BitMgr_Free(frames_);
    frames_ = nullptr;
    if (other.frames_ == nullptr) return;
    // count_ already holds the other set's value here, so the new list has the length of the one
    // being copied.
    frames_ = static_cast<int32_t*>(BitMgr_Alloc(count_, sizeof(int32_t), "Frame List"));
    for (int32_t k = 0; k < count_; ++k) frames_[k] = other.frames_[k];
}

void SetMgr::QuerySet(int32_t record_size, int16_t header_size) {
    Trace("SetMgr -> QuerySet", "Querying set of files");
    record_size_ = record_size;
    header_size_ = header_size;
    total_frames_ = 0;
    // The difference is the divisor below, so zero must not get through.
    if (record_size - header_size <= 0)
        SysMgr_Quit(7, "ERROR: File set record size must exceed its header size");
    FioMgr fio;
    for (int32_t k = 0; k < count_; ++k) {
        BuildName(k);
        fio.Query(file_name_.c_str());
        frames_[k] = 0;
        if (fio.size() >= 1) {
            // One header is taken off the file and one off the record length: with a 16-byte
            // header and 528-byte records, 1040 bytes give 1024 / 512 = 2 frames. The division
            // drops a partial last record, so a file too short for one record counts as missing.
            frames_[k] =
                static_cast<int32_t>((fio.size() - header_size) / (record_size - header_size));
            if (frames_[k] > max_frames_) max_frames_ = frames_[k];
            total_frames_ += frames_[k];
        }
    }
    if (SetMgrTrace.Debug >= 3) {
        Logfile& log = TrainingLogger();
        log.section("File Set Frame List");
        log.print("%-24s %d sentences", set_name_.c_str(), count_);
        log.flush();
        for (int32_t k = 0; k < count_; ++k) {
            log.print("%-24d %ld", first_ + k, static_cast<long>(frames_[k]));
            log.flush();
        }
        log.skip(1);
    }
}

void SetMgr::LogMissing() {
    Trace("SetMgr -> LogMissing", "Logging missing files in set");
    missing_ = 0;
    // The count takes a pass of its own because the warning and the log's first line give the
    // total before the members are listed.
    for (int32_t k = 0; k < count_; ++k)
        if (frames_[k] <= 0) ++missing_;
    if (missing_ == 0) return;
    char text[256];
    std::snprintf(text, sizeof text, "Warning: %d %s sentences are missing", missing_,
                  set_name_.c_str());
    DspMgr_Show(4, text);
    Logfile& log = TrainingLogger();
    log.section("Log Missing Set Files");
    log.print("%-24s %d missing sentences", set_name_.c_str(), missing_);
    log.flush();
    for (int32_t k = 0; k < count_; ++k) {
        if (frames_[k] > 0) continue;
        log.print("%-24s %d", corpus_.c_str(), first_ + k);
        log.flush();
    }
    log.skip(1);
}
