// ramulex-scramble IN OUT: writes OUT as the scrambled form of the plain
// stanza file IN. The program reads OUT as it reads IN (CR LF line ends are
// stored as LF). OUT is written whole or not at all. Exit status: 0 done,
// 1 IN cannot be read or scrambled or OUT cannot be written, 2 usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stanza_scrambler.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "ramulex-scramble: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ramulex-scramble IN OUT\n");
        return 2;
    }
    const std::string in_path = argv[1];
    const std::string out_path = argv[2];

    std::ifstream in(in_path, std::ios::binary);
    if (!in) return Fail("cannot open " + in_path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + in_path);

    std::string scrambled;
    if (!ScrambleStanzaImage(PlainStanzaImage(bytes), scrambled))
        return Fail(in_path + " is not a plain stanza file: its first byte has bit 7 set");

    // Write beside OUT and rename, so a failure leaves no half-written file.
    const std::string temp_path = out_path + ".part";
    {
        std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
        out.write(scrambled.data(), static_cast<std::streamsize>(scrambled.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp_path, ignored);
            return Fail("cannot write " + out_path);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp_path, out_path, ec);
    if (ec) {
        std::filesystem::remove(temp_path, ec);
        return Fail("cannot write " + out_path);
    }
    return 0;
}
