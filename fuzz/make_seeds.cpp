// Writes the seed corpora of the fuzz targets, one folder per target under
// the folder given, with the format writers of the tests. Usage:
//   ramulex-fuzz-seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corpus.h"
#include "flp_map_files.h"
#include "forest_file.h"
#include "fuzz_inputs.h"
#include "phone_stanzas.h"
#include "prior_files.h"
#include "rotation_files.h"
#include "sequence_files.h"
#include "stanza_scrambler.h"
#include "tempdir.h"
#include "vector_files.h"

namespace fs = std::filesystem;

namespace {

// One target's seed folder. The constructor creates it with any missing parents, so the root need
// not exist beforehand, and each Add writes one file into it.
class Seeds {
  public:
    Seeds(fs::path root, const char* target) : folder_(std::move(root) / target) {
        fs::create_directories(folder_);
    }
    void Add(const std::string& name, const std::string& bytes) {
        WriteFileText((folder_ / name).string(), bytes);
    }

  private:
    fs::path folder_;
};

// The counterpart of SplitInput: a NUL goes between parts and none after the last, so {"a", "b"}
// becomes the three bytes a, NUL, b.
std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    // The separator is built by count because the literal "\0" would convert to an empty string.
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? std::string(1, '\0') : "") + parts[i];
    return out;
}

// Speaker and script stanza files that give option defaults.
const char kSpeakerStanzas[] =
    "# defaults of the speaker\n"
    "Speaker:\n"
    "    Rotated Vector Path = vectors\n"
    "    Version Name = spk\n"
    "\n"
    "\\#odd: name\n"
    "    Mean Path = means\n";
const char kScriptStanzas[] =
    "Script:\n"
    "    Training Corpus = fz\n"
    "    Clusters Per Prototype = 4\n"
    "    Training Range = 1-4\n"
    "# trailing comments\n";

// A seed is the train.dat text alone, or that text followed by the speaker and script stanza texts
// as NUL-separated parts, in the order of the -1 and -2 options that name them.
void TrainDatSeeds(const fs::path& root, const Corpus& corpus) {
    Seeds s(root, "train_dat");
    const std::string train = TrainDatText(corpus.options);
    s.Add("full", train);
    // Leaves most options to the stanza files and mixes in awkward values: a bad metric name, $
    // variables in -v and a number with letters after it.
    s.Add("defaults", Joined({"-1speaker.stz\n-2script.stz\n-Mbad\n-v$c/$SPCH_RUN\n-x12abc\n",
                              kSpeakerStanzas, kScriptStanzas}));
    s.Add("with_stanzas",
          Joined({train + "-1speaker.stz\n-2script.stz\n", kSpeakerStanzas, kScriptStanzas}));
    s.Add("help", "-h\n");
    s.Add("empty", "");
    // Names a stanza file but carries no second part to supply its text.
    s.Add("missing_stanza", "-1nosuch.stz\n");
    s.Add("metric_sp", "-MG-D\n-w\n-gcovars\n");
}

void StanzaSeeds(const fs::path& root) {
    Seeds s(root, "stanza");
    // AA appears twice on purpose, so the seed holds a repeated phone name.
    const std::string phones = PhoneStanzaText(NumberedPhones({"AA", "B", "AA"}));
    s.Add("phones", phones);
    s.Add("speaker", kSpeakerStanzas);
    s.Add("script_crlf", "Script:\r\n    Training Corpus = fz\r\n");
    std::string scrambled;
    // A scrambled seed is added only when ScrambleStanzaImage reports success; the output string
    // is shared by both calls, so each result must be stored before the next call.
    if (ScrambleStanzaImage(PlainStanzaImage(kSpeakerStanzas), scrambled))
        s.Add("speaker_scrambled", scrambled);
    if (ScrambleStanzaImage(phones, scrambled)) s.Add("phones_scrambled", scrambled);
    s.Add("bad_name", "no colon here\n");
    s.Add("bad_tag", "Speaker:\n= value\n");
}

void PhoneSeeds(const fs::path& root) {
    Seeds s(root, "phones");
    s.Add("three", PhoneStanzaText(NumberedPhones({"b", "a", "a"})));
    std::vector<PhoneStanza> described = NumberedPhones({"AA", "B"}, "Fenemic");
    described[0].description = "first phone";
    s.Add("described", PhoneStanzaText(described));
    // Renaming the second of two stanzas to Phone3 leaves a hole in the numbering.
    std::vector<PhoneStanza> gap = NumberedPhones({"AA", "B"});
    gap[1].stanza = "Phone3";
    s.Add("gap", PhoneStanzaText(gap));
    std::vector<PhoneStanza> odd = NumberedPhones({"AA", "B"}, "phonetic");
    odd[1].number = "7";
    s.Add("bad_shape_number", PhoneStanzaText(odd));
}

// Covers the targets that read one binary format each. Well-formed seeds come from the encoders,
// and the malformed ones alter a field or append a stray byte, so that they still get past the
// first checks on a nearly valid file.
void BinarySeeds(const fs::path& root, const Corpus& corpus) {
    Seeds flp(root, "flp_map");
    flp.Add("corpus", EncodeFlpMap(corpus.flp));
    flp.Add("odd_tail", EncodeFlpMap(corpus.flp) + "x");

    Seeds priors(root, "priors");
    // The leading byte is not part of the encoded priors. It is 2 before two values, which agrees,
    // and 3 before a single value in the next seed, which leaves the data shorter than the count.
    priors.Add("two", std::string(1, '\2') + EncodePriors({0.25f, 0.75f}));
    priors.Add("short", std::string(1, '\3') + EncodePriors({0.5f}));

    Seeds forest(root, "forest");
    forest.Add("corpus", EncodeForest(corpus.options.phones + 1, corpus.trees));
    // Bends one rule per tree: an internal root with a parent count of 1, and a leaf with a child
    // count of 1. In the list below, key 2 also comes before key 1 and is repeated at the end.
    NodeRecord bad_root = NodeRecord::Internal(NodeRecord::Leaf(1), NodeRecord::Leaf(2));
    bad_root.parent_count = 1;
    NodeRecord odd_children = NodeRecord::Leaf(3);
    odd_children.child_count = 1;
    forest.Add("odd", EncodeForest(kFuzzPhones + 1, {{2, NodeRecord::Leaf(5)},
                                                     {1, bad_root},
                                                     {3, odd_children},
                                                     {2, NodeRecord::Leaf(5)}}));

    Seeds first(root, "first_rotation");
    first.Add("corpus", EncodeFirstRotation(corpus.first_rotation));
    Seeds second(root, "second_rotation");
    second.Add("corpus", EncodeSecondRotation(corpus.second_rotation));
    // A copy, so that this seed differs from the corpus seed in m alone.
    SecondRotationFile empty = corpus.second_rotation;
    empty.m = 0;
    second.Add("no_length", EncodeSecondRotation(empty));

    Seeds vectors(root, "vectors");
    const std::vector<Frame>& frames = corpus.sentences[0].frames;
    const std::string file = EncodeVectorFile(frames);
    // The leading byte equals the number of entries listed between it and the vector file: 0 when
    // the file follows directly, 3 before the list 2, 12, 13.
    vectors.Add("every_frame", std::string(1, '\0') + file);
    vectors.Add("listed", std::string(1, '\3') + EncodeSequence16({2, 12, 13}) + file);
    vectors.Add("one_frame", std::string(1, '\0') + EncodeVectorFile({frames[0]}));

    Seeds sequences(root, "sequences");
    // Holds both ends of the 16-bit range, and 39, the last zero-based index in a sentence of 40
    // frames.
    sequences.Add("frames", EncodeSequence16({0, 1, 2, 39, 65535}));
    sequences.Add("odd", EncodeSequence16({7}) + "x");
}

void ProfileSeeds(const fs::path& root) {
    Seeds s(root, "sp_profile");
    s.Add("two",
          "# sp  k  configured  word18  mspm-highest  data-words  [faults]\n"
          "sp 1 1 1 999999 16384\n"
          "sp 3 1 1 999999 16384 wait-times-out@3\n");
    // The adjacent literals join into two profile lines; the source breaks inside the second,
    // whose three faults all belong to sp 4. Together they show faults written bare, with =value
    // and with =value@number.
    s.Add("faults",
          "sp 2 1 1 4096 4614 attach-fails\nsp 4 1 1 4096 4614 load-fails=7 "
          "enable-fails=3@2 wait-times-out\n");
    s.Add("bad", "sp 17 1 1 1 1\n");
}

// Each seed is one index byte followed by the file's bytes: the file at position 3 of the sorted
// list starts with byte 3. Adding, removing or renaming a corpus file shifts the positions after
// it, so older seeds would then point at other files. A single byte can tell at most 256 files
// apart.
void WholeRunSeeds(const fs::path& root) {
    Seeds s(root, "whole_run");
    TempDir folder;
    const std::vector<InputFile> files = WriteFuzzCorpus(folder.path());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string name = files[i].path;
        // Flattens the relative path, since a slash would name a subfolder that Seeds has not
        // created: a/b becomes a_b.
        for (char& c : name)
            if (c == '/') c = '_';
        s.Add(name, std::string(1, static_cast<char>(i)) + files[i].bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // Built once in memory and shared by the train.dat and binary seeds. The whole-run seeds
    // generate theirs on disk from the same options.
    const Corpus corpus = BuildCorpus(FuzzCorpusOptions());
    TrainDatSeeds(root, corpus);
    StanzaSeeds(root);
    PhoneSeeds(root);
    BinarySeeds(root, corpus);
    ProfileSeeds(root);
    WholeRunSeeds(root);
    return 0;
}
