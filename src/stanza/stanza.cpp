// Return codes of Stanza::open, each with its line in the log:
//   -12 O_TRUNC with read-only access     -3 no path, or writable and the
//   -42 writable with O_APPEND               file cannot be written
//   -44 writable access to a scrambled file
//    -1 the system open fails (no line for a read-only open of a missing file)
//    -6 no memory for the image            -5 the file cannot be read
//   -68 a name line without ":"           -69 a tag line without a tag name
//    -7 no memory for the stanza table     -8 a stanza cannot be indexed
//    -9 the trailing comment group cannot be placed
#include "stanza/stanza.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "stanza/lines.h"

using namespace stanza_lines;

namespace {

constexpr int32_t kWritableSpare = 256;

}  // namespace

Stanza::~Stanza() {
    close();
    release_tables();
    release();
}

int Stanza::open(const char* path, int flags) {
    close();
    release_tables();
    int rc = load(path, flags);
    if (rc != 0) return rc;
    rewrite_at_close_ = writable() && (flags & O_TRUNC) != 0;
    rc = buildmap();
    if (rc != 0) {
        release_tables();
        release();
    }
    return rc;
}

// First pass: checks every name and tag line and counts the stanzas, and
// whether comment lines follow the last one.
int Stanza::count_stanzas(char* image, char* end, int& stanzas, bool& trailing) {
    stanzas = 0;
    trailing = false;
    bool inside = false;
    for (char* line = image; line < end;) {
        char* lf = LineEnd(line, end);
        char* first = SkipBlanks(line, lf);
        if (first == lf) {
            if (inside) ++stanzas;
            inside = false;
        } else if (*first == '#') {
            if (!inside) trailing = true;
        } else if (!inside) {
            if (FirstOf(first + 1, lf, ':') == nullptr) {
                Report("ERROR: Stanza::buildmap failed, expecting stanza name around character %ld",
                       static_cast<long>(first - image));
                return -68;
            }
            inside = true;
            trailing = false;
        } else if (*first == '=') {
            Report("ERROR: Stanza::buildmap failed, expecting tag name around character %ld",
                   static_cast<long>(first - image));
            return -69;
        } else if (FirstOf(first + 1, lf, '=') == nullptr) {
            Report("ERROR: Stanza::buildmap failed, expecting tag name around character %ld",
                   static_cast<long>(lf - image));
            return -69;
        }
        line = NextLine(lf, end);
    }
    if (inside) ++stanzas;
    return 0;
}

bool Stanza::append(StanzaData* entry) {
    if (count_ >= capacity_) return false;
    table_[count_++].reset(entry);
    return true;
}

int Stanza::buildmap() {
    char* image = image_data();
    uint32_t length = this->length();
    if (length == 0) {
        if (!writable()) return 0;
        capacity_ = kWritableSpare;
    } else {
        // The image has room for one more byte.
        if (image[length - 1] != '\n') {
            image[length++] = '\n';
            set_length(length);
        }
        int stanzas = 0;
        bool trailing = false;
        int rc = count_stanzas(image, image + length, stanzas, trailing);
        if (rc != 0) return rc;
        int32_t entries = stanzas + (trailing ? 1 : 0);
        if (!writable())
            capacity_ = entries;
        else
            capacity_ = entries < kWritableSpare ? entries + kWritableSpare : 2 * entries;
    }
    if (capacity_ > 0) {
        table_.reset(new (std::nothrow) std::unique_ptr<StanzaData>[size_t(capacity_)]);
        if (!table_) {
            capacity_ = 0;
            Report("ERROR: Unable to allocate stanzas");
            return -7;
        }
    }

    // Second pass: index the stanzas, each with the comments before it.
    char* end = image + length;
    char* comments = nullptr;
    for (char* line = image; line < end;) {
        char* lf = LineEnd(line, end);
        char* first = SkipBlanks(line, lf);
        if (first == lf) {
            line = NextLine(lf, end);
            continue;
        }
        if (*first == '#') {
            if (comments == nullptr) comments = line;
            line = NextLine(lf, end);
            continue;
        }
        StanzaData* entry = new (std::nothrow) StanzaData;
        if (entry == nullptr || !append(entry)) {
            delete entry;
            Report("ERROR: Unable to allocate stanzas");
            return -7;
        }
        line = entry->readdata(comments, line, end, writable(), log());
        if (line == nullptr) return -8;
        comments = nullptr;
    }
    if (comments != nullptr) {
        StanzaData* group = new (std::nothrow) StanzaData;
        if (group == nullptr || !append(group)) {
            delete group;
            Report("ERROR: Problem finding last group of comments in stanza file");
            return -9;
        }
        group->readdata(comments, end, end, writable(), log());
        trailing_group_ = true;
    }
    return 0;
}

const char* Stanza::Get(const char* stanza, const char* tag) {
    if (write_only()) {
        Report("ERROR: Stanza::Get trying to get a value from a writeonly file");
        return nullptr;
    }
    if (stanza == nullptr || tag == nullptr || count_ == 0) return nullptr;

    // A name beginning with "#" is stored with a backslash in front.
    std::string escaped;
    const char* name = stanza;
    const char* first = stanza;
    while (IsBlank(*first)) ++first;
    if (*first == '#') {
        escaped = std::string("\\") + first;
        name = escaped.c_str();
    }
    size_t name_length = std::strlen(name);
    if (name_length == 0) return nullptr;

    int32_t seen = 0;
    int32_t index = last_hit_;
    for (int32_t visited = 0; visited < capacity_ && seen < count_; ++visited) {
        const StanzaData* entry = table_[index].get();
        if (entry != nullptr) {
            ++seen;
            std::string_view entry_name = entry->name();
            if (entry_name.size() == name_length &&
                std::memcmp(entry_name.data(), name, name_length) == 0) {
                last_hit_ = index;
                return entry->Find(tag, std::strlen(tag));
            }
        }
        index = (index + 1) % capacity_;
    }
    return nullptr;
}

int Stanza::write(int fd) const {
    bool first = true;
    for (int32_t i = 0; i < capacity_; ++i) {
        const StanzaData* entry = table_[i].get();
        if (entry == nullptr) continue;
        if (!first && ::write(fd, "\n", 1) != 1) {
            Report("ERROR: Unable to write blank line between stanzas");
            return -3;
        }
        first = false;
        int rc = entry->write(fd, log());
        if (rc != 0) return rc;
    }
    return 0;
}

int Stanza::close() {
    if (is_open() && rewrite_at_close_) {
        int fd = ::open(path(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0) {
            Report("ERROR: Stanza::open called, but system open failed for %s, errno = %d", path(),
                   errno);
            return -1;
        }
        int rc = write(fd);
        ::close(fd);
        if (rc != 0) return rc;
    }
    release_tables();
    release();
    return 0;
}

void Stanza::release_tables() {
    table_.reset();
    count_ = 0;
    capacity_ = 0;
    trailing_group_ = false;
    last_hit_ = 0;
    rewrite_at_close_ = false;
}
