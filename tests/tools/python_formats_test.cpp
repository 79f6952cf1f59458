// The NumPy writers of tools/ramulex_formats.py: the same bytes as the C++
// writers for the same data, and a run folder made with them that the
// program trains. Skipped, with a message, where NumPy is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flp_map_files.h"
#include "forest_file.h"
#include "member_names.h"
#include "phone_stanzas.h"
#include "prior_files.h"
#include "rotation_files.h"
#include "sequence_files.h"
#include "shell_command.h"
#include "tempdir.h"
#include "vector_files.h"

namespace {

// Runs Python as a child process and judges it by exit status, printed output and the files it
// leaves in a temporary folder. The helper script is called with a mode word and a folder:
// "samples" writes one file for each format to compare byte by byte, "corpus" builds a run folder,
// and "check" reads back what training made there. One test skips the helper script and feeds a
// small program of its own straight to the module. The training test depends on its order: corpus,
// run, check, then a second run and check in the same folder.
constexpr const char* kPython = "/usr/bin/python3";
const std::string kScript = std::string(RAMULEX_SOURCE_DIR) + "/tests/tools/python_formats.py";

using Result = ShellResult;

Result Shell(const std::string& command) {
    return RunShell(command, true);
}

// A missing interpreter also gives a nonzero status, so it leads to the same skip as a missing
// module.
bool HaveNumPy() {
    return Shell(std::string(kPython) + " -c 'import numpy'").status == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end only the helper, and the test would go on.
#define REQUIRE_NUMPY()                                        \
    if (!HaveNumPy())                                          \
    GTEST_SKIP() << kPython                                    \
                 << " cannot import numpy: the NumPy writers " \
                    "of tools/ramulex_formats.py are not tested"

// The arguments go into the command unquoted, so the shell splits them at spaces into the mode,
// the folder and any further word.
Result Python(const std::string& arguments) {
    return Shell(std::string(kPython) + " " + kScript + " " + arguments);
}

TEST(PythonWriters, WriteTheBytesOfTheCppWriters) {
    REQUIRE_NUMPY();
    TempDir dir;
    const Result r = Python("samples " + dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    auto file = [&](const char* name) { return ReadFileText(dir.file(name)); };

    // -32768 and 32767 are the ends of the signed 16-bit range.
    EXPECT_EQ(file("vectors"), EncodeVectorFile({{1, -2, 300}, {-32768, 32767, 0}}));
    // The sequence files share one encoder for signed and unsigned values: 65535 here and -1 in
    // the next file have the same 16 bits.
    EXPECT_EQ(file("alignment"), EncodeSequence16({1, 2, 65535}));
    EXPECT_EQ(file("frames"), EncodeSequence16({-1, 0, 7}));
    EXPECT_EQ(file("alignment2"), EncodeSequence16({3, 3, 4}));
    EXPECT_EQ(file("sentences"), EncodeSequence16({0, 0, 2}));
    EXPECT_EQ(file("framelist"), EncodeSequence16({17, 18, 32767}));
    EXPECT_EQ(file("flpmap"), EncodeFlpMap({{1, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    // 258 is 0x0102, whose two bytes differ, so a writer with the wrong byte order fails here; a
    // value such as 0 or 65535 would not show it.
    EXPECT_EQ(file("flpmap3"), EncodeFlpMap({{2, 5, 6}, {258, 0, 65535}}));
    // 0.1 has no exact binary form, so both sides must round it to the same 32-bit float.
    EXPECT_EQ(file("priors"), EncodePriors({0.5f, 0.25f, 0.1f}));
    // Keys 1 and 3 without 2 make both writers encode a gap, and the nested internal node makes
    // the order in which nodes are written matter.
    EXPECT_EQ(file("forest"),
              EncodeForest(4, {{1, NodeRecord::Internal(NodeRecord::Leaf(1),
                                                        NodeRecord::Internal(NodeRecord::Leaf(2),
                                                                             NodeRecord::Leaf(3)))},
                               {3, NodeRecord::Leaf(4)}}));

    // 50 rows of 9 values, each with its single 1 in the middle (t = 4); the eigenvalues fall from
    // 50 to 1, so a reversed order would show.
    SecondRotationFile second;
    second.n = 50;
    second.m = 9;
    for (int j = 0; j < 50; ++j) {
        second.eigenvalues.push_back(static_cast<float>(50 - j));
        second.indexes.push_back(static_cast<int16_t>(j));
        for (int t = 0; t < 9; ++t) second.eigenvectors.push_back(t == 4 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(file("rot2"), EncodeSecondRotation(second));

    FirstRotationFile first;
    first.n = 3;
    first.eigenvalues = {3, 2, 1};
    first.eigenvectors = {1, 0, 0, 0, 2, 0, 0, 0, -3};
    EXPECT_EQ(file("rot1"), EncodeFirstRotation(first));

    EXPECT_EQ(file("phones"), PhoneStanzaText(NumberedPhones({"aa", "bb"})));
    // Compared with literal text, which also fixes the order of the lines and the newline after
    // the last one.
    EXPECT_EQ(file("train"), "-ccorp\n-1speaker.stz\n-x3\n");
}

TEST(PythonWriters, RefuseWhatTheProgramWouldRefuseOrMisread) {
    REQUIRE_NUMPY();
    // Each statement must raise ValueError; the last line must not.
    const std::string program =
        "import sys; sys.path.insert(0, '" + std::string(RAMULEX_SOURCE_DIR) +
        "/tools'); import ramulex_formats as rf\n"
        "bad = [lambda: rf.train_dat_text([('n', 'x' * 10)]),\n"
        "       lambda: rf.train_dat_text([('M', 'D-D\\r')]),\n"
        "       lambda: rf.train_dat_text([('c', 'demo ')]),\n"
        "       lambda: rf.train_dat_text([('q', 'x')]),\n"
        "       lambda: rf.write_priors('/dev/null', [0.5, 0.0]),\n"
        "       lambda: rf.write_sequence('/dev/null', [0, 65536]),\n"
        "       lambda: rf.write_alignment('/dev/null', [1, 0]),\n"
        "       lambda: rf.write_frame_list('/dev/null', [32768]),\n"
        "       lambda: rf.write_forest('/dev/null', {3: 1}, slots=3),\n"
        "       lambda: rf.write_phone_stanzas('/dev/null', ['a'], shapes='phonetic'),\n"
        "       lambda: rf.stanza_text({'Speaker': {'#Priors': 'p.bin'}}),\n"
        "       lambda: rf.stanza_text({'Speaker': {'Priors': 'p.bin '}})]\n"
        "for i, f in enumerate(bad):\n"
        "    try:\n"
        "        f()\n"
        "        sys.exit(f'case {i} was accepted')\n"
        "    except ValueError:\n"
        "        pass\n"
        "assert rf.train_dat_text([('n', 'x' * 9)]) == '-n' + 'x' * 9 + '\\n'\n";
    TempDir dir;
    WriteFileText(dir.file("refusals.py"), program);
    // sys.exit with a message ends Python with status 1, and the SystemExit it raises is no
    // ValueError, so the except clause does not swallow it. An accepted bad value, another kind of
    // exception and a failed final assert therefore all give a nonzero status.
    const Result r = Shell(std::string(kPython) + " " + dir.file("refusals.py"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(PythonWriters, MakeARunFolderThatTrainsEveryPhone) {
    REQUIRE_NUMPY();
    TempDir dir;
    Result r = Python("corpus " + dir.path());
    ASSERT_EQ(r.status, 0) << r.out;

    r = Shell("cd " + dir.path() + " && " + RAMULEX_BIN);
    ASSERT_EQ(r.status, 0) << r.out;
    // Shows that the program took up the stanza file named in train.dat, which a zero exit status
    // alone would not prove.
    EXPECT_NE(r.out.find("Using speaker.stz as Speaker Stanza"), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(dir.file("error.log")));
    EXPECT_NE(ReadFileText(dir.file("logfiles/pyrun.log")).find("Normal Completion"),
              std::string::npos);
    for (int phone = 1; phone <= 3; ++phone) {
        const std::string means =
            ReadFileText(dir.path() + "/" + MemberName("means", "corp", phone));
        const std::string covars =
            ReadFileText(dir.path() + "/" + MemberName("covars", "corp", phone));
        // Three prototypes of 50 two-byte components, 100 bytes each.
        EXPECT_EQ(means.size(), 3u * 100u) << "phone " << phone;
        // A diagonal record is 52 floats, 50 inverse variances and 2 more values: 208 bytes, so
        // 624 for the three prototypes.
        EXPECT_EQ(covars.size(), 3u * 52u * 4u) << "phone " << phone;
    }
    // The readers of the module find the planted clusters in the outputs.
    r = Python("check " + dir.path());
    EXPECT_EQ(r.status, 0) << r.out;

    // The same folder with full covariances (-MD-G, the later line wins).
    WriteFileText(dir.file("train.dat"), ReadFileText(dir.file("train.dat")) + "-MD-G\n");
    r = Shell("cd " + dir.path() + " && " + RAMULEX_BIN);
    ASSERT_EQ(r.status, 0) << r.out;
    // A full record holds the 50 * 51 / 2 = 1275 values of a triangle and 2 more floats, 5108
    // bytes. Three make 15324 bytes against the 624 of the first run, so files left over from that
    // run cannot pass.
    for (int phone = 1; phone <= 3; ++phone)
        EXPECT_EQ(ReadFileText(dir.path() + "/" + MemberName("covars", "corp", phone)).size(),
                  3u * 1277u * 4u)
            << "phone " << phone;
    r = Python("check " + dir.path() + " full");
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
