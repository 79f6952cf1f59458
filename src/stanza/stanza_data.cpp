/*
 * Indexes one stanza inside the caller's image without copying text, so the image must outlive the
 * object. readdata cuts the name line and body lines by turning each LF into a NUL and keeps
 * pointers, offsets and lengths, which name and Find then read. The comment block keeps its LFs
 * and is known by length, so write puts it out in one piece but gives each cut line its LF back.
 */
#include "stanza/stanza_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "stanza/lines.h"
#include "system/logfile.h"

using namespace stanza_lines;

namespace {

// Returns null so that readdata can log and give up in one statement; write ignores the result and
// returns its own code.
char* Fail(Logfile& log, const char* message) {
    log.print("%s", message);
    log.flush();
    return nullptr;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        // An interrupted write is retried and a short one continues from where it stopped. A
        // result of 0 counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteLine(int fd, const char* text) {
    return WriteAll(fd, text, std::strlen(text)) && WriteAll(fd, "\n", 1);
}

}  // namespace

std::string_view StanzaData::name() const {
    if (line_ == nullptr) return {};
    return {line_ + name_offset_, size_t(name_length_)};
}

char* StanzaData::readdata(char* comments, char* line, char* end, bool writable, Logfile& log) {
    if (comments != nullptr && comments < line) {
        comments_ = comments;
        comments_length_ = static_cast<int32_t>(line - comments);
    }
    if (line == end) return end;

    char* lf = LineEnd(line, end);
    // Without an LF there is no byte inside the image to take the NUL.
    if (lf == end) return Fail(log, "ERROR: Premature EOF on stanza file");
    char* first = SkipBlanks(line, lf);
    if (first == lf) return Fail(log, "ERROR: Couldn't find stanza name in StanzaData::readdata");
    // The last colon ends the name, so "a:b:" is named "a:b".
    char* colon = LastOf(first + 1, lf, ':');
    if (colon == nullptr) return Fail(log, "ERROR: Couldn't find ending ':' on stanza line");
    line_ = line;
    name_offset_ = static_cast<int32_t>(first - line);
    name_length_ = static_cast<int32_t>(TrimBlanks(first, colon) - first);
    *lf = '\0';

    char* body = lf + 1;
    int32_t lines = 0;
    // Counts the body lines first, while their LFs are still there, so that the table is allocated
    // once.
    for (char* p = body; p < end;) {
        char* e = LineEnd(p, end);
        if (IsBlankLine(p, e)) break;
        ++lines;
        p = NextLine(e, end);
    }
    // Writable stanzas get spare slots: 9 lines give 16, 10 lines give 20. Read-only ones get
    // exactly one per line.
    tag_capacity_ = writable ? (lines < 10 ? 16 : lines + 10) : lines;
    if (tag_capacity_ > 0) {
        tags_.reset(new (std::nothrow) std::unique_ptr<tag_line>[size_t(tag_capacity_)]);
        if (!tags_) return Fail(log, "ERROR: Unable to allocate tag_lines");
    }

    char* p = body;
    for (int32_t i = 0; i < lines; ++i) {
        char* e = LineEnd(p, end);
        if (e == end) return Fail(log, "ERROR: Premature EOF on stanza file");
        tags_[i].reset(new (std::nothrow) tag_line);
        if (!tags_[i]) return Fail(log, "ERROR: Unable to allocate a tag_line");
        // Raised only once the slot is filled, so the loops over tag_count_ meet no null entry
        // even after a failure halfway.
        tag_count_ = i + 1;
        tag_line& t = *tags_[i];
        t.line = p;
        char* f = SkipBlanks(p, e);
        if (*f == '#') {
            t.kind = tag_line::kComment;
            ++comment_count_;
        } else {
            if (*f == '=') return Fail(log, "ERROR: couldn't read a tag line");
            // The first "=" ends the name and later ones belong to the value: "a = b=c" gives "a"
            // and "b=c".
            char* equals = FirstOf(f, e, '=');
            if (equals == nullptr)
                return Fail(log, "ERROR: Couldn't find end of tag name in StanzaData::readdata");
            t.kind = tag_line::kTag;
            t.name_offset = static_cast<int32_t>(f - p);
            t.name_length = static_cast<int32_t>(TrimBlanks(f, equals) - f);
            char* value = SkipBlanks(equals + 1, e);
            t.value_offset = static_cast<int32_t>(value - p);
            t.value_length = static_cast<int32_t>(e - value);
        }
        *e = '\0';
        p = e + 1;
    }
    return p;
}

const char* StanzaData::Find(const char* tag, size_t length) const {
    for (int32_t i = 0; i < tag_count_; ++i) {
        const tag_line& t = *tags_[i];
        // The kind test keeps comment lines, whose name length stays 0, from matching an empty
        // tag.
        if (t.kind == tag_line::kTag && size_t(t.name_length) == length &&
            std::memcmp(t.line + t.name_offset, tag, length) == 0)
            return t.value();
    }
    return nullptr;
}

int StanzaData::write(int fd, Logfile& log) const {
    if (comments_length_ > 0 && !WriteAll(fd, comments_, size_t(comments_length_))) {
        Fail(log, "ERROR: Unable to write header");
        return -1;
    }
    if (line_ == nullptr) return 0;
    if (!WriteLine(fd, line_)) {
        Fail(log, "ERROR: Unable to write stanza name");
        return -2;
    }
    for (int32_t i = 0; i < tag_count_; ++i) {
        if (!WriteLine(fd, tags_[i]->line)) {
            Fail(log, "ERROR: Unable to write tag line");
            return -4;
        }
    }
    return 0;
}
