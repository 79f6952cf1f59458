// The run-time inputs the phases create and Epilogue releases: the FLP map,
// the phone priors, the leaf pointer table (d2leaf), the forest with its open
// file, and the Qx bins that the statistics pass lends to tree leaves. Also
// the four sizes that Define_Files measures and the buffers are made from.
//
// FLP map file: no header, 6-byte records, record i (from 1) for distid i:
//   uint16 phone number (1 to N), uint16, uint16 (not used), little-endian.
//   n = file size / 6; bytes after the last whole record are ignored.
// Prior file: no header, N float32 little-endian values, value p - 1 the
//   prior of phone p; bytes after them are ignored.
//
// Every member is usable on a local object; the program-wide instance is
// Inputs (program.h). Nothing is released by the destructor: Epilogue does it.
#pragma once

#include <cstdint>
#include <mutex>

#include "trees/forest.h"
#include "trees/leaf_pointers.h"
#include "trees/treefile.h"

class Qx;

// The sizes the buffers are created with, from the file set measures.
struct InputSizes {
    int32_t longest_sentence = 0;   // maximum frames of "Vectors"
    int32_t largest_clean = 0;      // maximum frames of "CleanSnts"
    int32_t largest_unclean = 0;    // maximum frames of "UncleanSnts"
    int32_t longest_alignment = 0;  // maximum frames of "Alignments"

    // The vector and label capacity: a phone's clean and unclean vectors.
    int32_t phone_vectors() const { return largest_clean + largest_unclean; }
};

struct FlpEntry {
    uint16_t phone = 0;
    uint16_t second = 0;
    uint16_t third = 0;
};

// The Qx accumulators the leaves of one phone's tree borrow. There are never
// fewer than the largest tree had leaves; a bin is cleared when it is lent.
class QxBins {
  public:
    using Maker = Qx* (*)();

    QxBins() = default;
    QxBins(const QxBins&) = delete;
    QxBins& operator=(const QxBins&) = delete;

    // When there are fewer bins than leaves, replaces them by leaves new bins
    // of dimension 50 (pointer array "Pointers to bins" from BitMgr). A bin
    // that cannot be made ends the run with code 1.
    void Provide(int32_t leaves);
    // Starts lending for a new phone.
    void Restart() { used_ = 0; }
    // The next bin, cleared for integer sums; none when every bin is lent.
    Qx* Lend();
    // Destroys every bin and returns the pointer array.
    void Release();

    int32_t count() const { return count_; }
    int32_t used() const { return used_; }
    Qx* bin(int32_t i) const { return bins_[i]; }
    // How a bin is made: a Qx of dimension 50, or none (tests make it fail).
    void set_maker(Maker maker) { maker_ = maker; }
    Maker maker() const { return maker_; }

  private:
    static Qx* NewQx();

    Qx** bins_ = nullptr;
    int32_t count_ = 0;
    int32_t used_ = 0;
    Maker maker_ = NewQx;
};

class RunInputs {
  public:
    using ForestMaker = QxForest* (*)();

    RunInputs() = default;
    RunInputs(const RunInputs&) = delete;
    RunInputs& operator=(const RunInputs&) = delete;

    // Reads the FLP map; a file that cannot be examined, opened or wholly
    // read ends the run with code 9.
    void ReadFlpMap(const char* path);
    // Reads phones priors; a file that cannot be opened or holds fewer ends
    // the run with code 11.
    void ReadPriors(const char* path, int32_t phones);
    // Creates d2leaf with an entry per distid of the map, all none.
    void CreateLeafPointers();
    // Creates the forest (code 1 when it cannot be) and opens its file
    // (code 11 when it cannot be).
    void OpenForest(const char* path);
    // Closes the forest file; releases the map, the priors, the bins and
    // d2leaf; deletes the trees of slots 0 to phones and the forest.
    void Release(int32_t phones);
    // Deletes the tree of slot index, under the forest lock.
    void DeleteTree(int32_t index);

    int32_t distids() const { return distids_; }
    // Record d, 0 to distids(); record 0 is all zeros.
    const FlpEntry& flp(int32_t d) const { return flp_map_[d]; }
    bool has_flp_map() const { return flp_map_ != nullptr; }
    bool has_priors() const { return priors_ != nullptr; }
    float prior(int32_t index) const { return priors_[index]; }
    QxForest* forest() const { return forest_; }
    ForestFile& forest_file() { return forest_file_; }
    // Held while the forest's slots change or are looked at: phones that run
    // at the same time read and delete their trees in the one forest.
    std::mutex& forest_lock() { return forest_lock_; }
    QxBins& bins() { return bins_; }
    void set_forest_maker(ForestMaker maker) { forest_maker_ = maker; }

    InputSizes sizes;

  private:
    static QxForest* NewForest();

    FlpEntry* flp_map_ = nullptr;
    int32_t distids_ = 0;
    float* priors_ = nullptr;
    QxForest* forest_ = nullptr;
    ForestFile forest_file_;
    std::mutex forest_lock_;
    QxBins bins_;
    ForestMaker forest_maker_ = NewForest;
};
