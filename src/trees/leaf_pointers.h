// The d2leaf array: one entry per distid 0 to n (n the number of distids of
// the FLP map), each the leaf of the current phone's tree that carries that
// distid, or none. The run driver creates it before the first tree is read;
// the node reader fills it, leaf deletion keeps it current, and the
// statistics pass looks frames up in it. While it does not exist, every step
// of the reader and the deletion hooks that would touch it is skipped; a
// distid beyond n has no entry and is never registered.
//
// The reader, the hooks and the statistics pass use the table of their
// thread (LeafTable): the program-wide d2leaf unless a LeafTableScope chose
// another. Phones that run at the same time each use a table of their own,
// so that every phone sees the table a run of one phone after another would
// show it.
#pragma once

#include <cstdint>

class DistidTreelite;

class LeafPointerTable {
  public:
    constexpr LeafPointerTable() = default;
    LeafPointerTable(const LeafPointerTable&) = delete;
    LeafPointerTable& operator=(const LeafPointerTable&) = delete;

    // Obtains the n + 1 entries from BitMgr ("Leaf Pointers"), all none.
    // n must not be negative.
    void Create(int32_t n);
    // Returns the entries to BitMgr; the table then no longer exists.
    void Release();
    // Makes this table hold the entries of other (created with other's n
    // when the sizes differ; released when other does not exist).
    void CopyFrom(const LeafPointerTable& other);

    bool exists() const { return entries_ != nullptr; }
    int32_t n() const { return n_; }
    // True when the table exists and has an entry for distid d.
    bool Covers(uint32_t d) const {
        return entries_ != nullptr && n_ >= 0 && d <= static_cast<uint32_t>(n_);
    }
    // Entry d, or none when the table does not cover d.
    DistidTreelite* Find(uint32_t d) const { return Covers(d) ? entries_[d] : nullptr; }
    // Sets entry d; does nothing when the table does not cover d.
    void Set(uint32_t d, DistidTreelite* leaf) {
        if (Covers(d)) entries_[d] = leaf;
    }

  private:
    DistidTreelite** entries_ = nullptr;
    int32_t n_ = -1;
};

// The program-wide table.
extern LeafPointerTable d2leaf;

// The table of this thread: d2leaf, or the one a LeafTableScope installed.
LeafPointerTable& LeafTable();

// Makes table this thread's table while it lives.
class LeafTableScope {
  public:
    explicit LeafTableScope(LeafPointerTable& table);
    ~LeafTableScope();
    LeafTableScope(const LeafTableScope&) = delete;
    LeafTableScope& operator=(const LeafTableScope&) = delete;

  private:
    LeafPointerTable* previous_;
};
