// ramulex-corpus --out DIR [options]: writes a synthetic corpus with planted
// clusters into DIR (which must be new or empty): every input file of a run,
// a train.dat that runs from DIR, the output folders and planted.txt.
// Exit status: 0 done, 1 options refused or DIR unusable, 2 usage.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "corpus.h"

namespace {

const char kUsage[] =
    "usage: ramulex-corpus --out DIR [options]\n"
    "  --phones N          phones, one tree each (3)\n"
    "  --leaves L          leaves (distids, planted clusters) per tree (4)\n"
    "  --sentences S       sentence files (20)\n"
    "  --first-sentence K  number of the first sentence file (1)\n"
    "  --frames F          frames per sentence (200)\n"
    "  --bands B           16-bit values per frame, at least 50 (50)\n"
    "  --seed K            random seed (1)\n"
    "  --unclean U         chance that a frame is unclean, 0 to 1 (0.1)\n"
    "  --separation D      least distance of two centres of a phone, in spreads (12)\n"
    "  --spread S          standard deviation of every component (100)\n"
    "  --neighbour-weight W  rotation weight of the 8 neighbour frames, -0.25 to 0.25 (0)\n"
    "  --corpus NAME       corpus name, -c (synth)\n"
    "  --version NAME      version name, -n, names the log (synth)\n"
    "  -M METRIC           -M of the run (D-D)\n"
    "  -x N                -x, maximum clusters per prototype (the leaves per tree)\n"
    "  -y N                -y, minimum vectors per cluster (5)\n"
    "  -I N                -I, iterations (5)\n"
    "  -T N                -T, percent threshold (1)\n"
    "  --no-priors         an empty -i and no prior file\n"
    "  --sp                ask for the adapter (-w)\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "ramulex-corpus: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

bool ToInt(const std::string& text, int64_t lo, int64_t hi, int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
    value = v;
    return true;
}

bool ToDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    CorpusOptions o;
    std::string out;
    using Setter = std::function<bool(const std::string&)>;
    auto integer = [](int32_t& field) -> Setter {
        return [&field](const std::string& v) {
            int64_t n;
            if (!ToInt(v, INT32_MIN, INT32_MAX, n)) return false;
            field = static_cast<int32_t>(n);
            return true;
        };
    };
    auto real = [](double& field) -> Setter {
        return [&field](const std::string& v) { return ToDouble(v, field); };
    };
    auto text = [](std::string& field) -> Setter {
        return [&field](const std::string& v) {
            field = v;
            return true;
        };
    };
    int32_t max_clusters = 0;
    bool max_given = false;
    const std::map<std::string, Setter> valued = {
        {"--out", text(out)},
        {"--phones", integer(o.phones)},
        {"--leaves", integer(o.leaves)},
        {"--sentences", integer(o.sentences)},
        {"--first-sentence", integer(o.first_sentence)},
        {"--frames", integer(o.frames)},
        {"--bands", integer(o.bands)},
        {"--seed",
         [&o](const std::string& v) {
             int64_t n;
             if (!ToInt(v, 0, INT64_MAX, n)) return false;
             o.seed = static_cast<uint64_t>(n);
             return true;
         }},
        {"--unclean", real(o.unclean)},
        {"--separation", real(o.separation)},
        {"--spread", real(o.spread)},
        {"--neighbour-weight", real(o.neighbour_weight)},
        {"--corpus", text(o.corpus)},
        {"--version", text(o.version)},
        {"-M", text(o.metric)},
        {"-x",
         [&](const std::string& v) {
             max_given = true;
             return integer(max_clusters)(v);
         }},
        {"-y", integer(o.min_vectors)},
        {"-I", integer(o.iterations)},
        {"-T", integer(o.threshold)},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-priors") {
            o.priors = false;
            continue;
        }
        if (arg == "--sp") {
            o.use_sp = true;
            continue;
        }
        const auto setter = valued.find(arg);
        if (setter == valued.end()) return Usage("unknown option " + arg);
        if (i + 1 == argc) return Usage(arg + " needs a value");
        if (!setter->second(argv[++i])) return Usage("bad value for " + arg + ": " + argv[i]);
    }
    if (out.empty()) return Usage("--out DIR is required");
    if (max_given) o.max_clusters = max_clusters;

    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_empty(out, ec)) {
        std::fprintf(stderr, "ramulex-corpus: %s exists and is not empty\n", out.c_str());
        return 1;
    }
    CorpusSummary summary;
    try {
        summary = GenerateCorpus(out, o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ramulex-corpus: %s\n", e.what());
        return 1;
    }
    std::printf(
        "Corpus %s in %s: %d phones of %d leaves, %d sentences of %d frames, %d bands, "
        "seed %llu\n",
        o.corpus.c_str(), out.c_str(), o.phones, o.leaves, o.sentences, o.frames, o.bands,
        static_cast<unsigned long long>(o.seed));
    std::printf("%6s %8s %8s\n", "phone", "clean", "unclean");
    for (size_t p = 0; p < summary.phones.size(); ++p)
        std::printf("%6zu %8d %8d\n", p + 1, summary.phones[p].clean, summary.phones[p].unclean);
    std::printf("Planted clusters: %s/%s\n", out.c_str(), corpus_paths::kPlanted);
    return 0;
}
