/*
 * Hands Advise the code and message of many ways a run can end and checks which option, file or
 * environment variable it names as the subject. One generated corpus is read into a RunFolder that
 * the whole table shares, so each case differs only in its Finding. A second test pins how Shown
 * quotes a value so that a tab, a carriage return or a byte order mark becomes visible.
 */
#include "runfolder/advice.h"

#include <gtest/gtest.h>

#include <string>

#include "corpus.h"
#include "tempdir.h"

namespace {

TEST(Advice, EachOfTheRunsMessagesNamesItsOptionOrFile) {
    TempDir dir;
    GenerateCorpus(dir.path(), CorpusOptions{});
    const RunFolder folder = ReadRunFolder(dir.path());
    struct Case {
        int code;
        const char* message;
        const char* subject;
    };
    const Case cases[] = {
        {5, "", "train.dat"},
        {1, "", "train.dat"},
        {2, "ERROR: Must specify metric", "-M"},
        {2, "ERROR: Value of -c is 12 characters long, at most 9 are allowed", "-c"},
        {9, "ERROR: Can't open stanza file phones.stz", "-f"},
        {7, "ERROR: File set record size must exceed its header size", "-b"},
        {11, "Input alignment files were not found", "-a"},
        {9, "ERROR: Size of FLP map does match what was read in flpmap.bin", "-m"},
        {11, "ERROR: Prior 0 of phone 1 in priors.bin is not a probability", "-i"},
        {11, "ERROR: Unable to read forest", "-t"},
        {7, "ERROR: Tree 3 is empty", "-t"},
        {7, "ERROR: Phone 1, frame 20 has tdist=9", "-a"},
        {7, "ERROR: Processing phone 1, but alignment says its phone 2", "-m"},
        {7, "ERROR: Distid 5 doesn't have a leaf", "-t"},
        {7, "ERROR: Frame 60 of vector file vectors/synth.001 is beyond its 50 frames", "-o"},
        {7, "ERROR: 12 elements requested from cleanfrm/synth.002, but the file holds 10",
         "-o cleanfrm/synth.002"},
        {5, "Open failed for vectors/synth.021 - path/file not found", "-v vectors/synth.021"},
        {7, "ERROR: Rotation matrix file rot1.bin ends after 8 bytes, 208 are needed",
         "-e rot1.bin"},
        {3, "Error 7 loading pmd/tarvov.pmd", "PMD"},
        {3, "Error 4 in SP profile, line 2, sp #1", "RAMULEX_SP_PROFILE"},
        {2, "ERROR: RAMULEX_THREADS must be a whole number from 1 to 1024, not 0",
         "RAMULEX_THREADS"},
    };
    for (const Case& c : cases) {
        Finding f;
        f.kind = FindingKind::kFailure;
        f.code = c.code;
        f.message = c.message;
        Advise(folder, f);
        // The subject must match to the letter, while the advice need only be non-empty, so its
        // wording can change without touching the table.
        EXPECT_EQ(f.subject, c.subject) << c.message;
        EXPECT_FALSE(f.advice.empty()) << c.message;
    }
}

TEST(Advice, ValuesAreShownWithTheirInvisibleCharacters) {
    EXPECT_EQ(Shown("D-D\r"), "\"D-D\\r\"");
    EXPECT_EQ(Shown("a\tb \"c\"\\"), "\"a\\tb \\\"c\\\"\\\\\"");
    // The three bytes of a UTF-8 byte order mark come out as hexadecimal escapes, while the
    // printable -n after them stays as it is.
    EXPECT_EQ(Shown("\xEF\xBB\xBF-n"), "\"\\xEF\\xBB\\xBF-n\"");
}

}  // namespace
