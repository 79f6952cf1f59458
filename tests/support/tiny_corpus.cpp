/*
 * Collects phones, trees and frames in memory and writes them as one consistent set of input
 * files. AddPhone comes first, since frames can only be added to a phone that exists; Append then
 * places each frame in a sentence, and the phone keeps its position. Nothing reaches the disk
 * until Write, which derives the forest, the FLP map, the lists and train.dat from the collected
 * data and the public fields, so a test changes those fields before calling it.
 */
#include "tiny_corpus.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "flp_map_files.h"
#include "member_names.h"
#include "phone_stanzas.h"
#include "prior_files.h"
#include "rotation_files.h"
#include "sequence_files.h"
#include "tempdir.h"

namespace {

// Walks the tree depth first and takes the distid of the leaves only; that of an inner node is
// ignored.
void CollectDistids(const NodeRecord& node, std::vector<uint16_t>& out) {
    if (node.children.empty()) {
        out.push_back(node.distid);
        return;
    }
    for (const NodeRecord& child : node.children) CollectDistids(child, out);
}

}  // namespace

TinyCorpus::TinyCorpus(std::string dir) : dir_(std::move(dir)) {
    // Defaults a test may change or erase before Write. The folder and file names here match the
    // ones Write uses, so changing one alone points the run at a file that is not written.
    options = {
        {"-n", "run"},     {"-c", "tiny"},       {"-v", "vec"},        {"-a", "align"},
        {"-m", "flp.map"}, {"-f", "phones.stz"}, {"-t", "forest.bin"}, {"-k", "means"},
        {"-g", "covars"},  {"-x", "10"},         {"-y", "0"},          {"-i", "priors.bin"},
        {"-p", "csnt"},    {"-o", "cfrm"},       {"-b", "50"},         {"-r", "rot2.bin"},
        {"-M", "D-D"},     {"-I", "5"},          {"-T", "0"},          {"-e", "rot1.bin"},
        {"-P", "usnt"},    {"-E", "ufrm"},
    };
}

int TinyCorpus::AddPhone(std::optional<NodeRecord> tree) {
    phones_.push_back({});
    const int number = static_cast<int>(phones_.size());
    if (tree) {
        std::vector<uint16_t> leaves;
        CollectDistids(*tree, leaves);
        // A distid that occurs in the trees of two phones ends up with the phone added last.
        for (uint16_t d : leaves) flp_phone[d] = number;
    }
    phones_.back().tree = std::move(tree);
    // Keeps priors in step with phones_: the prior of phone p is at index p - 1.
    priors.push_back(1.0f);
    return number;
}

TinyCorpus::Entry TinyCorpus::Append(const Frame& bands) {
    if (bands.size() != kBands) throw std::invalid_argument("a frame has 50 bands");
    // A full sentence starts a new one. Frame 41 of the corpus therefore gets the entry {1, 0}:
    // entries count from 0, although the vector files are numbered from 1.
    if (sentences_.empty() || sentences_.back().size() == kSentenceFrames)
        sentences_.emplace_back();
    sentences_.back().push_back(bands);
    return {static_cast<int>(sentences_.size()) - 1,
            static_cast<int>(sentences_.back().size()) - 1};
}

void TinyCorpus::Clean(int phone, uint16_t distid, const Frame& bands) {
    // at() throws for an unknown phone before Append runs, so a wrong number adds no frame to the
    // sentences.
    Phone& p = phones_.at(phone - 1);
    // Append goes first because it throws on a wrong frame size. The three lists then stay equally
    // long, with the same index meaning the same frame.
    p.clean_entries.push_back(Append(bands));
    p.distids.push_back(distid);
    p.clean.push_back(bands);
}

void TinyCorpus::Unclean(int phone, const Frame& bands) {
    Phone& p = phones_.at(phone - 1);
    p.unclean_entries.push_back(Append(bands));
    p.unclean.push_back(bands);
}

void TinyCorpus::CleanAround(int phone, uint16_t distid, int count, int16_t centre, int spread) {
    // The index starts at 0 on every call, so two calls with the same centre and spread add the
    // same frames again.
    for (int i = 0; i < count; ++i) Clean(phone, distid, Around(centre, i, spread));
}

Frame TinyCorpus::Around(int16_t centre, int i, int spread) {
    Frame frame(kBands);
    for (int b = 0; b < kBands; ++b) {
        // Mixes frame index and band with unsigned arithmetic, which wraps without undefined
        // behaviour, so the same arguments give the same frame on every run.
        uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ static_cast<uint32_t>(b) * 40503u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        // With spread 3 the remainder by 7 is 0 to 6, giving offsets of -3 to 3. With spread 0 the
        // remainder by 1 is 0, so every band equals centre.
        const int offset = static_cast<int>(h % static_cast<uint32_t>(2 * spread + 1)) - spread;
        frame[b] = static_cast<int16_t>(centre + offset);
    }
    return frame;
}

int16_t TinyCorpus::Rotated(int16_t value) {
    // The product fits in 32 bits for every int16_t. The shift rounds down, not towards zero: 1000
    // gives 899 and -1000 gives -900.
    return static_cast<int16_t>((29491 * static_cast<int32_t>(value)) >> 15);
}

std::vector<int16_t> TinyCorpus::RotatedFrame(const Frame& bands) {
    std::vector<int16_t> out;
    for (int16_t v : bands) out.push_back(Rotated(v));
    return out;
}

std::string TinyCorpus::Member(const std::string& folder, int phone) const {
    return path(MemberName(folder, "tiny", phone));
}

void TinyCorpus::Write() const {
    namespace fs = std::filesystem;
    for (const char* folder :
         {"vec", "align", "csnt", "cfrm", "usnt", "ufrm", "means", "covars", "logfiles"})
        fs::create_directories(path(folder));

    std::vector<std::string> names;
    for (int p = 1; p <= phones(); ++p) names.push_back("ph" + std::to_string(p));
    WritePhoneStanzaFile(path("phones.stz"), NumberedPhones(names));

    std::vector<TreeRecord> trees;
    // A phone without a tree is left out, but the others keep their own numbers, so the forest may
    // have gaps.
    for (int p = 1; p <= phones(); ++p)
        if (phones_[p - 1].tree) trees.push_back({static_cast<uint16_t>(p), *phones_[p - 1].tree});
    WriteForestFile(path("forest.bin"), slots > 0 ? slots : phones() + 1, trees);

    // The map is ordered by key, so its last entry holds the highest distid. With no distids at
    // all the file has no records.
    const int n = distids > 0 ? distids : (flp_phone.empty() ? 0 : flp_phone.rbegin()->first);
    std::vector<FlpRecord> map;
    for (int d = 1; d <= n; ++d) {
        // Distids that no tree uses still get a record, with phone 0, so that record d - 1 always
        // belongs to distid d.
        auto it = flp_phone.find(d);
        map.push_back({static_cast<uint16_t>(it == flp_phone.end() ? 0 : it->second),
                       static_cast<uint16_t>(d), 0});
    }
    WriteFlpMapFile(path("flp.map"), map);
    WritePriorFile(path("priors.bin"), priors);

    SecondRotationFile second;
    second.n = kBands;
    second.m = 9;
    second.eigenvalues.assign(kBands, 1.0f);
    for (int o = 0; o < kBands; ++o) {
        second.indexes.push_back(static_cast<int16_t>(o));
        // Index 4 is the middle of the nine frames, so each output takes the weight 1 from the
        // centre frame and 0 from its neighbours.
        for (int t = 0; t < 9; ++t) second.eigenvectors.push_back(t == 4 ? 1.0f : 0.0f);
    }
    WriteSecondRotationFile(path("rot2.bin"), second);
    WriteFirstRotationFile(path("rot1.bin"), {0, 1, {1.0f}, {1.0f}});

    for (int s = 0; s < sentences(); ++s) WriteVectorFile(Member("vec", s + 1), sentences_[s]);

    for (int p = 1; p <= phones(); ++p) {
        const Phone& phone = phones_[p - 1];
        const auto write = [&](const std::string& folder, const std::vector<Entry>& entries,
                               bool sentence) {
            if (entries.empty()) return;
            std::vector<int32_t> values;
            // The sentence and frame lists come from the same entries in the same order, so
            // element i of both files together names one frame.
            for (const Entry& e : entries) values.push_back(sentence ? e.sentence : e.frame);
            WriteSequenceFile(Member(folder, p), values);
        };
        write("csnt", phone.clean_entries, true);
        write("cfrm", phone.clean_entries, false);
        write("usnt", phone.unclean_entries, true);
        write("ufrm", phone.unclean_entries, false);
        if (!phone.distids.empty())
            WriteSequenceFile(Member("align", p),
                              std::vector<int32_t>(phone.distids.begin(), phone.distids.end()));
    }

    std::string train;
    // Key and value are joined without a space, as in "-nrun", one option to a line in key order.
    for (const auto& [key, value] : options) train += key + value + "\n";
    // Unless the test sets its own range, the run covers every sentence written: three sentences
    // give "-s1-3".
    if (!options.contains("-s")) train += "-s1-" + std::to_string(sentences()) + "\n";
    WriteFileText(path("train.dat"), train);
}
