// Damaged inputs: lists of a phone that disagree in length, rotation files
// whose header promises more than they hold, forests cut inside a record;
// then every binary input of a small run cut at every length and every byte
// of its counts and headers changed. A damaged input ends the run with its
// documented code and message; a run that goes on writes exactly the
// outputs of the undamaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "corpus_run.h"
#include "parallel_runs.h"

namespace {

namespace fs = std::filesystem;
using N = NodeRecord;
using Outputs = std::map<std::string, std::string>;

// Two phones of two leaves, three frames a leaf, one unclean frame each:
// every file small, every byte of it in use.
void TwoPhones(TinyCorpus& c) {
    const int p1 = c.AddPhone(N::Internal(N::Leaf(1), N::Leaf(2)));
    const int p2 = c.AddPhone(N::Internal(N::Leaf(3), N::Leaf(4)));
    c.CleanAround(p1, 1, 3, 800);
    c.CleanAround(p1, 2, 3, -800);
    c.Unclean(p1, TinyCorpus::Around(0, 0, 3));
    c.CleanAround(p2, 3, 3, 400);
    c.CleanAround(p2, 4, 3, -400);
    c.Unclean(p2, TinyCorpus::Around(0, 1, 3));
}

// A run of the corpus with one file replaced, and what it left.
struct Damage {
    std::string file;
    std::string bytes;
    std::string what;  // for the failure report
};

struct Outcome {
    RunResult result;
    Outputs outputs;
    std::string errors;  // error.log
};

// Runs every damage, several at a time, each in a folder of its own that
// goes back to the undamaged corpus after every run.
std::vector<Outcome> RunAll(const std::vector<Damage>& damages) {
    std::vector<Outcome> outcomes(damages.size());
    InParallel(damages.size(), [&] {
        auto r = std::make_shared<CorpusRun>();
        TwoPhones(r->corpus);
        r->corpus.Write();
        return [&outcomes, &damages, r](size_t i) {
            const std::string file = r->corpus.path(damages[i].file);
            const std::string undamaged = ReadFileText(file);
            WriteFileText(file, damages[i].bytes);
            outcomes[i].result = r->run.Run();
            outcomes[i].outputs = OutputFiles(r->run);
            if (r->run.Exists("error.log")) outcomes[i].errors = r->run.Read("error.log");
            WriteFileText(file, undamaged);
            for (const char* folder : {"means", "covars", "logfiles"})
                for (const auto& entry : fs::directory_iterator(r->run.path(folder)))
                    fs::remove(entry.path());
            fs::remove(r->run.path("error.log"));
        };
    });
    return outcomes;
}

// The files of the undamaged corpus, and its outputs.
struct Reference {
    Reference() {
        CorpusRun r;
        TwoPhones(r.corpus);
        EXPECT_EQ(r.Run().status, 0);
        outputs = OutputFiles(r.run);
        EXPECT_EQ(outputs.size(), 4u);
        for (const auto& entry : fs::recursive_directory_iterator(r.run.dir()))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), r.run.dir()).string()] =
                    ReadFileText(entry.path().string());
    }
    Outputs outputs;
    std::map<std::string, std::string> files;
};

const Reference& TheReference() {
    static const Reference reference;
    return reference;
}

// The documented ends of a run whose file is damaged: code and message.
struct End {
    int code;
    std::regex message;
};

// Every damage ends with one of ends, or the run goes on and writes the
// undamaged run's outputs. Outputs written before the end are those of the
// undamaged run too.
void ExpectDocumentedEnds(const std::vector<Damage>& damages, const std::vector<End>& ends) {
    const Reference& reference = TheReference();
    const std::vector<Outcome> outcomes = RunAll(damages);
    for (size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(damages[i].file + ": " + damages[i].what);
        const Outcome& o = outcomes[i];
        for (const auto& [name, bytes] : o.outputs) {
            auto expected = reference.outputs.find(name);
            ASSERT_NE(expected, reference.outputs.end()) << name;
            EXPECT_EQ(bytes, expected->second) << name << " changed silently";
        }
        if (o.result.status == 0) {
            EXPECT_EQ(o.outputs, reference.outputs);
            continue;
        }
        const std::string message = QuitMessage(o.result.out);
        EXPECT_EQ(o.result.out, QuitOutput(message, o.result.status));
        EXPECT_NE(o.errors.find("Error Condition          " + message + "\n"), std::string::npos);
        const bool documented = std::any_of(ends.begin(), ends.end(), [&](const End& end) {
            return end.code == o.result.status && std::regex_match(message, end.message);
        });
        EXPECT_TRUE(documented) << o.result.status << ": " << message;
    }
}

std::vector<Damage> Cuts(const std::string& file) {
    const std::string& bytes = TheReference().files.at(file);
    std::vector<Damage> damages;
    for (size_t length = 0; length < bytes.size(); ++length)
        damages.push_back({file, bytes.substr(0, length), "cut at " + std::to_string(length)});
    return damages;
}

// Each byte of [first, first + count) set to values that reach the edges of
// its field, and flipped in its lowest bit.
std::vector<Damage> ByteChanges(const std::string& file, size_t first, size_t count) {
    const std::string& bytes = TheReference().files.at(file);
    std::vector<Damage> damages;
    for (size_t at = first; at < first + count; ++at) {
        for (int value : {0x00, 0x01, 0x7f, 0x80, 0xff, (bytes[at] & 0xff) ^ 1}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(value);
            if (changed == bytes) continue;
            damages.push_back(
                {file, changed, "byte " + std::to_string(at) + " = " + std::to_string(value)});
        }
    }
    return damages;
}

std::string Records(std::initializer_list<uint16_t> values) {
    std::string bytes;
    for (uint16_t v : values) bytes += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    return bytes;
}

std::string Int32(int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// Each damage of a list, a rotation header or the forest ends the run with
// its own message and code.
TEST(DamagedInputs, ListsRotationHeadersAndForest) {
    const auto& files = TheReference().files;
    const auto plus = [&](const char* file, const std::string& more) {
        return files.at(file) + more;
    };
    const auto header = [&](const char* file, size_t at, int32_t value) {
        std::string bytes = files.at(file);
        bytes.replace(at, 4, Int32(value));
        return bytes;
    };
    const std::string& forest = files.at("forest.bin");
    struct Case {
        Damage damage;
        int code;
        std::string message;
    } cases[] = {
        {{"align/tiny.001", plus("align/tiny.001", Records({1})), "longer alignment"},
         7,
         "ERROR: align/tiny.001 holds 7 records, but csnt/tiny.001 holds 6"},
        {{"cfrm/tiny.002", plus("cfrm/tiny.002", Records({0, 1})), "longer clean frames"},
         7,
         "ERROR: cfrm/tiny.002 holds 8 records, but csnt/tiny.002 holds 6"},
        {{"ufrm/tiny.001", plus("ufrm/tiny.001", Records({2})), "longer unclean frames"},
         7,
         "ERROR: ufrm/tiny.001 holds 2 records, but usnt/tiny.001 holds 1"},
        {{"csnt/tiny.001", files.at("csnt/tiny.001").substr(0, 6), "halved clean sentences"},
         7,
         "ERROR: align/tiny.001 holds 6 records, but csnt/tiny.001 holds 3"},
        {{"align/tiny.001", files.at("align/tiny.001").substr(0, 10), "shorter alignment"},
         7,
         "ERROR: 6 elements requested from align/tiny.001, but the file holds 5"},
        {{"ufrm/tiny.001", "", "empty unclean frames"},
         7,
         "ERROR: 1 elements requested from ufrm/tiny.001, but the file holds 0"},
        {{"rot2.bin", header("rot2.bin", 0, 1000), "more eigenvectors promised"},
         7,
         "ERROR: Rotation matrix file rot2.bin holds 2108 bytes, but its header promises 42008"},
        {{"rot2.bin", header("rot2.bin", 4, 0x40000000), "longer eigenvectors promised"},
         7,
         "ERROR: Rotation matrix file rot2.bin holds 2108 bytes, but its header promises "
         "214748365108"},
        {{"rot2.bin", header("rot2.bin", 0, -7), "negative count"},
         7,
         "ERROR: Rotation matrix file rot2.bin gives a negative number of eigenvectors, -7"},
        {{"rot1.bin", header("rot1.bin", 4, 5), "larger order promised"},
         7,
         "ERROR: Rotation matrix file rot1.bin holds 16 bytes, but its header promises 128"},
        {{"forest.bin", forest.substr(0, forest.size() - 1), "last distid cut"},
         11,
         "ERROR: Unable to read forest"},
        {{"forest.bin", forest.substr(0, 23), "second tree index cut"},
         11,
         "ERROR: Unable to read forest"},
    };
    std::vector<Damage> damages;
    for (const Case& c : cases) damages.push_back(c.damage);
    const std::vector<Outcome> outcomes = RunAll(damages);
    for (size_t i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(damages[i].what);
        EXPECT_EQ(outcomes[i].result.status, cases[i].code);
        EXPECT_EQ(outcomes[i].result.out, QuitOutput(cases[i].message, cases[i].code));
        EXPECT_NE(outcomes[i].errors.find("Error Condition          " + cases[i].message + "\n"),
                  std::string::npos);
    }
}

// The documented ends of runs on damaged files.
std::vector<End> DocumentedEnds() {
    const auto end = [](int code, const char* message) { return End{code, std::regex(message)}; };
    return {
        end(7, "ERROR: \\d+ elements requested from \\S+, but the file holds \\d+"),
        end(7, "ERROR: \\S+ holds \\d+ records, but \\S+ holds \\d+"),
        end(7, "ERROR: Phone \\d+, frame \\d+ has tdist=\\d+"),
        end(7, "ERROR: Processing phone \\d+, but alignment says its phone \\d+"),
        end(11, "ERROR: Unable to read forest"),
        end(7, "ERROR: Tree \\d+ is empty"),
        end(7, "ERROR: Tree \\d+ has a node with child count \\d+"),
        end(7, "ERROR: Distid \\d+ doesn't have a leaf"),
        end(11, "ERROR: Can't read prior file priors.bin"),
        end(7, "ERROR: Rotation matrix file rot[12].bin ends after \\d+ bytes, [48] are needed"),
        end(7,
            "ERROR: Rotation matrix file rot[12].bin holds \\d+ bytes, but its header "
            "promises \\d+"),
        end(7,
            "ERROR: Rotation matrix file rot[12].bin gives a negative number of "
            "eigenvectors, -\\d+"),
        end(7,
            "ERROR: Rotation matrix file rot[12].bin has no non-zero entry, so it cannot be "
            "scaled"),
        end(7, "ERROR: Second rotation file rot2.bin has \\d+ eigenvectors, the rotation needs 50"),
        end(7,
            "ERROR: Second rotation file rot2.bin has eigenvectors of \\d+ entries, the splice "
            "window is 9"),
        end(11, "Input vector files were not found"),
        end(7, "ERROR: Frame \\d+ of vector file \\S+ is outside \\d+ to \\d+"),
    };
}

// The binary inputs of the corpus: a list member cut before its first whole
// record is an absent member, which skips its phone or, for an unclean
// sentence list, leaves it without unclean frames (WholeRun tests).
const char* const kBinaryInputs[] = {
    "forest.bin",    "flp.map",       "priors.bin",     "rot1.bin",
    "rot2.bin",      "vec/tiny.001",  "align/tiny.001", "csnt/tiny.001",
    "cfrm/tiny.001", "usnt/tiny.001", "ufrm/tiny.001",  "align/tiny.002",
    "csnt/tiny.002", "cfrm/tiny.002", "usnt/tiny.002",  "ufrm/tiny.002",
};

bool IsList(const std::string& file) {
    return file.find('/') != std::string::npos && file.rfind("vec/", 0) != 0;
}

TEST(DamagedInputs, EveryCutOfEveryBinaryInput) {
    std::vector<Damage> damages;
    for (const std::string file : kBinaryInputs) {
        std::vector<Damage> cuts = Cuts(file);
        if (IsList(file)) cuts.erase(cuts.begin(), cuts.begin() + 2);
        damages.insert(damages.end(), cuts.begin(), cuts.end());
    }
    ExpectDocumentedEnds(damages, DocumentedEnds());
}

// Forest: slot count (0-3), then tree 1 at 4: index (4-5), root word (6-7),
// parent count (8), child count (9), left leaf (10-15), right leaf (16-21);
// tree 2 at 22 likewise.
TEST(DamagedInputs, EveryByteOfCountsAndHeaders) {
    std::vector<Damage> damages;
    const auto add = [&](const std::string& file, size_t first, size_t count) {
        std::vector<Damage> changes = ByteChanges(file, first, count);
        damages.insert(damages.end(), changes.begin(), changes.end());
    };
    add("rot1.bin", 0, 8);  // a field not read, then the order
    add("rot2.bin", 0, 8);  // eigenvectors, entries per eigenvector
    add("forest.bin", 0, 4);
    for (size_t tree : {4u, 22u}) {
        add("forest.bin", tree, 2);
        for (size_t node : {tree + 2, tree + 8, tree + 14}) add("forest.bin", node + 2, 2);
    }
    ExpectDocumentedEnds(damages, DocumentedEnds());
}

}  // namespace
