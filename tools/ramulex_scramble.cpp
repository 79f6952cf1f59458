// ramulex-scramble IN OUT: writes OUT as the scrambled form of the plain
// stanza file IN; the program reads OUT as it reads IN (CR LF line ends are
// stored as LF). With --reverse, OUT is the plain text that the program
// reads from the scrambled file IN. OUT is written whole or not at all.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stanza/descrambler.h"
#include "stanza_scrambler.h"
#include "tool_app.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "ramulex-scramble: %s\n", message.c_str());
    return 1;
}

bool IsScrambled(const std::string& bytes) {
    return !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0;
}

// Writes beside path and renames, so that a failure leaves no half-written file.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    const std::string temp_path = path + ".part";
    {
        std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp_path, ignored);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp_path, path, ec);
    if (ec) std::filesystem::remove(temp_path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in_path;
    std::string out_path;
    bool reverse = false;
    CLI::App app{"Scrambles a plain stanza file, or with --reverse descrambles a scrambled one.",
                 "ramulex-scramble"};
    PrepareToolApp(app);
    app.footer(
        "Exit status: 0 done, 1 IN cannot be read or is not of the kind expected, or OUT "
        "cannot be written, 2 usage.");
    app.add_option("IN", in_path, "the stanza file to read")->required();
    app.add_option("OUT", out_path, "the file to write")->required();
    app.add_flag("--reverse", reverse,
                 "write the plain text of the scrambled file IN, as the program reads it");
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;

    std::ifstream in(in_path, std::ios::binary);
    if (!in) return Fail("cannot open " + in_path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + in_path);

    std::string result;
    if (reverse) {
        if (!IsScrambled(bytes))
            return Fail(in_path +
                        " is not a scrambled stanza file: its first byte has bit 7 clear");
        result = bytes;
        DescrambleImage(result.data(), result.size());
    } else if (!ScrambleStanzaImage(PlainStanzaImage(bytes), result)) {
        return Fail(in_path + " is not a plain stanza file: its first byte has bit 7 set");
    }
    if (!WriteWhole(out_path, result)) return Fail("cannot write " + out_path);
    return 0;
}
