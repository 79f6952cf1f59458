// StanzaData: one stanza of a stanza file — its leading comment block, its
// name line and its body lines (tag lines and comment lines) — and tag_line,
// one body line. Everything refers into the file image in place; name and
// body lines are terminated in the image by overwriting their LF with a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class Logfile;

struct tag_line {
    static constexpr uint8_t kComment = 1;
    static constexpr uint8_t kTag = 2;

    char* line = nullptr;
    int32_t name_offset = 0;
    int32_t name_length = 0;
    uint8_t kind = 0;
    int32_t value_offset = 0;
    int32_t value_length = 0;

    std::string_view name() const { return {line + name_offset, size_t(name_length)}; }
    const char* value() const { return line + value_offset; }
};

class StanzaData {
  public:
    // Indexes the stanza whose name line starts at line, with the comment
    // block that starts at comments (none, or line itself, for no comments).
    // When line is end the entry is the trailing comment group: no name, no
    // body. Returns the position after the last body line (end or the start
    // of a blank line), or none after writing the cause into the log.
    char* readdata(char* comments, char* line, char* end, bool writable, Logfile& log);

    // Writes the stanza back: the comment block unchanged, then the name line
    // and each body line followed by LF. Returns 0, or -1 (comment block),
    // -2 (name line) or -4 (body line) after writing the cause into the log.
    int write(int fd, Logfile& log) const;

    bool is_trailing_group() const { return line_ == nullptr; }
    std::string_view name() const;
    std::string_view comments() const { return {comments_, size_t(comments_length_)}; }
    int tag_count() const { return tag_count_; }
    int tag_capacity() const { return tag_capacity_; }
    int comment_count() const { return comment_count_; }
    const tag_line& tag(int i) const { return *tags_[i]; }

    // The value of the first tag line with that tag name, or none.
    const char* Find(const char* tag, size_t length) const;

  private:
    const char* comments_ = nullptr;
    int32_t comments_length_ = 0;
    char* line_ = nullptr;
    int32_t name_offset_ = 0;
    int32_t name_length_ = 0;
    std::unique_ptr<std::unique_ptr<tag_line>[]> tags_;
    int32_t tag_count_ = 0;
    int32_t tag_capacity_ = 0;
    int32_t comment_count_ = 0;
};
