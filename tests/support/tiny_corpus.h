// A tiny corpus for whole runs: every input file of a run and its train.dat,
// built phone by phone from trees and frames given by the test.
//
// Frames have 50 bands. The second rotation weights only the centre frame of
// the splice window, band o for output o, so the rotated vector of a frame is
// its own bands scaled by 29491 / 32768 (Rotated); the first rotation is a
// 1 x 1 matrix. Frames go into sentences of at most 40 frames in the order
// they are added, so every list of a phone runs forward through its
// sentences. The FLP map gives every distid of a phone's tree to that phone.
//
// Layout in the folder: phones.stz, forest.bin, flp.map, priors.bin,
// rot1.bin, rot2.bin, the sets vec/ align/ csnt/ cfrm/ usnt/ ufrm/ and the
// outputs means/ covars/ (corpus name "tiny"), logfiles/ and train.dat.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forest_file.h"
#include "vector_files.h"

class TinyCorpus {
  public:
    static constexpr int kBands = 50;
    static constexpr int kSentenceFrames = 40;

    explicit TinyCorpus(std::string dir);

    // Adds the next phone (numbered from 1) with its tree, or none: no tree
    // in the forest. Returns its number.
    int AddPhone(std::optional<NodeRecord> tree);
    // Adds a clean frame of phone at the leaf of distid.
    void Clean(int phone, uint16_t distid, const Frame& bands);
    void Unclean(int phone, const Frame& bands);
    // Adds count clean frames spread a little around centre in every band
    // (Around); spread 0 repeats one frame.
    void CleanAround(int phone, uint16_t distid, int count, int16_t centre, int spread = 3);

    // Frame i of a deterministic cloud: centre plus an offset in -spread to
    // spread that varies with i and the band.
    static Frame Around(int16_t centre, int i, int spread);
    // The rotated value of a band value, and the rotated vector of a frame.
    static int16_t Rotated(int16_t value);
    static std::vector<int16_t> RotatedFrame(const Frame& bands);

    // Writes every file. Members of phones without frames are not written.
    void Write() const;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // A per-phone member name: "<folder>/tiny.<phone, 3 digits>".
    std::string Member(const std::string& folder, int phone) const;
    int phones() const { return static_cast<int>(phones_.size()); }
    int sentences() const { return static_cast<int>(sentences_.size()); }
    // The clean and unclean frames of a phone, as added.
    const std::vector<Frame>& clean_frames(int phone) const { return phones_[phone - 1].clean; }
    const std::vector<Frame>& unclean_frames(int phone) const { return phones_[phone - 1].unclean; }

    // The train.dat options by key ("-M" -> "D-D"); erase one to leave it out.
    std::map<std::string, std::string> options;
    // The phone of every distid of the FLP map (1 to distids); filled by AddPhone.
    std::map<int, int> flp_phone;
    // Records of the FLP map; 0: the highest distid of flp_phone.
    int distids = 0;
    // The prior of every phone, 1.0 unless set.
    std::vector<float> priors;
    // The forest's slot count; 0: the number of phones plus one.
    int slots = 0;

  private:
    struct Entry {
        int sentence;
        int frame;
    };
    struct Phone {
        std::optional<NodeRecord> tree;
        std::vector<Entry> clean_entries;
        std::vector<uint16_t> distids;
        std::vector<Entry> unclean_entries;
        std::vector<Frame> clean;
        std::vector<Frame> unclean;
    };
    Entry Append(const Frame& bands);

    std::string dir_;
    std::vector<Phone> phones_;
    std::vector<std::vector<Frame>> sentences_;
};
