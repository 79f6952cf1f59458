// SetMgr: a numbered series of files in one directory, one per member of a
// range (one per training sentence, or one per phone). It builds member
// names, measures every member's frame count and reports missing members.
//
// Member k is named "<path>/<corpus, first 8 characters>.<first + k, at
// least three digits>"; no second "/" is added when the path ends with one.
#pragma once

#include <cstdint>

#include "system/fixed_text.h"

class SetMgr {
  public:
    SetMgr();
    ~SetMgr();
    SetMgr(const SetMgr&) = delete;
    SetMgr& operator=(const SetMgr&) = delete;

    // range is "<first> - <last>" as read by the scan format "%hd - %hd".
    void CreateSet(const char* set_name, const char* path, const char* corpus, const char* range);
    // Measures every member: frames = (size - header) / (record - header).
    void QuerySet(int32_t record_size, int16_t header_size);
    // Counts the members without frames and reports them.
    void LogMissing();
    // Builds member k's name into the file name; a name longer than 79
    // characters ends the run (code 5).
    void BuildName(int32_t k);
    // Makes this set a copy of other, its measures included, with a frame
    // list of its own: two copies can name members at the same time.
    void CopySet(const SetMgr& other);

    const char* set_name() const { return set_name_.c_str(); }
    const char* file_name() const { return file_name_.c_str(); }
    const char* path() const { return path_.c_str(); }
    const char* corpus() const { return corpus_.c_str(); }
    int16_t first() const { return first_; }
    int16_t last() const { return last_; }
    int16_t count() const { return count_; }
    int32_t total_frames() const { return total_frames_; }
    int32_t max_frames() const { return max_frames_; }
    int16_t missing() const { return missing_; }
    const int32_t* frame_list() const { return frames_; }
    int32_t frames(int32_t k) const { return frames_[k]; }

  private:
    FixedText<64> set_name_{" "};
    FixedText<80> file_name_{" "};
    FixedText<64> path_{" "};
    FixedText<10> corpus_{" "};
    FixedText<20> range_{" "};
    int16_t first_ = 0;
    int16_t last_ = 0;
    int16_t count_ = 0;
    int32_t total_frames_ = 0;
    int32_t max_frames_ = 0;
    int16_t missing_ = 0;
    int32_t record_size_ = 0;
    int16_t header_size_ = 0;
    int32_t* frames_ = nullptr;
};
