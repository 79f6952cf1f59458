// Stanza: a stanza file read whole into memory and indexed in place. A stanza
// is a name line ("Speaker:") followed by body lines up to the next blank
// line or the end of the file; a body line is a comment ("# ...") or a tag
// line ("Rotated Vector Path = /data/vec"). Comments before a stanza are its
// leading comment block; comments after the last stanza form a trailing,
// nameless group. A stanza whose name begins with "#" is written with a
// backslash in front of it ("\#name:").
//
// Lookups return references into the image, valid until close. Every error is
// one line in the given log (the training log by default) and a negative
// code; nothing here ends the run.
#pragma once

#include <cstdint>
#include <memory>

#include "stanza/datafile.h"
#include "stanza/stanza_data.h"
#include "system/logfile.h"

class Stanza : public DataFile {
  public:
    explicit Stanza(Logfile& log = TrainingLogger()) : DataFile(log) {}
    ~Stanza();

    // Opens, reads, descrambles and indexes the file; returns 0 or a negative
    // code (the table of codes is in stanza.cpp). On failure the object is
    // left empty. Opening an object that holds a file closes it first.
    int open(const char* path, int flags);
    // The value of the first tag line named tag in the stanza named stanza,
    // or none. The search resumes at the stanza of the previous hit and goes
    // round the table once.
    const char* Get(const char* stanza, const char* tag);
    // Writes back a writable file opened with O_TRUNC, then releases the
    // image and the tables. Returns 0, or a negative code when the write-back
    // fails; the object is then kept as it was.
    int close();
    // Writes every entry as the write-back does: in table order, one empty
    // line between entries. Returns 0 or the failing entry's code (-3 for the
    // empty line).
    int write(int fd) const;

    // Entries in the table, the trailing comment group included.
    int count() const { return count_; }
    // Stanzas proper: the entries without the trailing comment group.
    int stanza_count() const { return count_ - (trailing_group_ ? 1 : 0); }
    bool trailing_group() const { return trailing_group_; }
    int capacity() const { return capacity_; }
    bool is_open() const { return image() != nullptr; }
    // The table slot index (below capacity()), or none for an empty slot.
    const StanzaData* entry(int index) const { return table_[index].get(); }

  private:
    int buildmap();
    int count_stanzas(char* image, char* end, int& stanzas, bool& trailing);
    bool append(StanzaData* entry);
    void release_tables();

    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool trailing_group_ = false;
    std::unique_ptr<std::unique_ptr<StanzaData>[]> table_;
    int32_t last_hit_ = 0;
    bool rewrite_at_close_ = false;
};
