// The peer's and the labeler's iterations on the peer's data.
#include "peer_iterations.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "labeler_world.h"

namespace {

constexpr int32_t kBands = 50;
constexpr int kIterations = 10;

// Each value is built low byte first, whatever the machine's byte order: bytes 0x34, 0x12 give
// 0x1234. An odd last byte is dropped, and a file that can't be opened gives an empty vector,
// which the size check in LabelerIterations catches.
std::vector<int16_t> ReadRows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> values(bytes.size() / 2);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return values;
}

}  // namespace

PeerFigures RunPeer(const std::string& script, const std::string& dir, int32_t protos) {
    PeerFigures figures;
    // Standard error joins the pipe, so that a Python error message can end up in the note.
    const std::string command =
        "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 "
        "MKL_NUM_THREADS=1 /usr/bin/python3 '" +
        script + "' '" + dir + "' " + std::to_string(protos) + " 2>&1";
    std::fflush(stdout);
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        figures.note = "the peer script could not be started";
        return figures;
    }
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    const int status = pclose(out);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The first line starting with "peer " decides the result, and other output is skipped.
        // "peer 0.25 some words" gives seconds 0.25 and the note "some words"; "peer none some
        // words" leaves seconds at 0 and keeps the note.
        if (line.rfind("peer ", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::string first;
        words >> first;
        figures.ran = status == 0;
        if (first != "none") figures.seconds = std::atof(first.c_str());
        std::string rest;
        std::getline(words, rest);
        // getline leaves the blank after the first word, so leading spaces are cut; a rest of only
        // spaces gives an empty note.
        figures.note = rest.substr(rest.find_first_not_of(' ') == std::string::npos
                                       ? rest.size()
                                       : rest.find_first_not_of(' '));
        return figures;
    }
    // Without a "peer " line, ran stays false and the note carries the first line of the output.
    figures.note = "the peer script failed: " + text.substr(0, text.find('\n'));
    return figures;
}

double LabelerIterations(const std::string& dir, int32_t protos) {
    const std::vector<int16_t> vectors = ReadRows(dir + "/vectors.bin");
    const std::vector<int16_t> start = ReadRows(dir + "/start.bin");
    const auto count = static_cast<int32_t>(vectors.size() / kBands);
    // A return of 0.0 means no measurement: fewer vectors than prototypes, or a start file without
    // protos full rows.
    if (count < protos || start.size() < static_cast<size_t>(protos) * kBands) return 0.0;
    LabelerWorld world(kBands, protos, count);
    for (int32_t i = 0; i < count; ++i)
        world.AddVector(
            std::vector<int16_t>(vectors.begin() + i * kBands, vectors.begin() + (i + 1) * kBands));
    for (int32_t k = 0; k < protos; ++k)
        world.AddProto(
            std::vector<int16_t>(start.begin() + k * kBands, start.begin() + (k + 1) * kBands));
    DstMgrG& dst = world.dst;
    dst.CreateBins();
    world.labels.ClearLabels();
    // As in the program's iterations of a phone, the vectors stay as they are.
    const HeldVectors held(dst);
    std::vector<double> seconds;
    for (int i = 0; i < kIterations; ++i) {
        const auto began = std::chrono::steady_clock::now();
        // Binning needs the labels of this pass and the update needs the filled bins; the next
        // iteration then labels against the new means.
        dst.ClearBins();
        dst.LabelVectors();
        dst.BinVectors();
        dst.UpdateProtos(0, 1.0f);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    std::sort(seconds.begin(), seconds.end());
    // With ten sorted times the median is the mean of the fifth and sixth, at indices 4 and 5.
    return (seconds[kIterations / 2 - 1] + seconds[kIterations / 2]) / 2;
}
