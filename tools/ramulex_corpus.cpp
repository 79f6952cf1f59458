// ramulex-corpus --out DIR [options]: writes a synthetic corpus with planted
// clusters into DIR (which must be new or empty): every input file of a run,
// a train.dat that runs from DIR, the output folders and planted.txt.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "corpus.h"
#include "driver/input_preparation.h"
#include "driver/parameters.h"
#include "tool_app.h"

namespace {

int Refuse(const std::string& problem) {
    std::fprintf(stderr, "ramulex-corpus: %s\n", problem.c_str());
    return 1;
}

// The program's own reason for refusing the run's -M (with -g always given),
// or none when a run accepts it.
const char* MetricRefusal(const CorpusOptions& o) {
    // The order matters: the clustering check looks only at the code of the first character, and
    // is reached only when MetricProblem has found nothing to refuse.
    if (const char* problem = MetricProblem(o.metric.c_str(), true, o.use_sp)) return problem;
    return ClusteringMetricProblem(MetricCode(o.metric[0]));
}

}  // namespace

int main(int argc, char** argv) {
    CorpusOptions o;
    std::string out;
    int32_t max_clusters = 0;

    CLI::App app{"Writes a synthetic corpus with planted clusters, and a train.dat that runs it.",
                 "ramulex-corpus"};
    PrepareToolApp(app);
    // Has to precede the options, because each one copies these defaults as it is added. The help
    // then shows the initial values held in o.
    app.option_defaults()->always_capture_default();
    app.footer(
        "Exit status: 0 done, 1 options refused (the run's -M included) or DIR unusable, "
        "2 usage.");
    app.add_option("--out", out, "new or empty folder of the corpus")->required();
    app.add_option("--phones", o.phones, "phones, one tree each");
    app.add_option("--leaves", o.leaves, "leaves (distids, planted clusters) per tree");
    app.add_option("--sentences", o.sentences, "sentence files");
    app.add_option("--first-sentence", o.first_sentence, "number of the first sentence file");
    app.add_option("--frames", o.frames, "frames per sentence");
    app.add_option("--bands", o.bands, "16-bit values per frame, at least 50");
    // Parsed as a signed number so that the range check can refuse a negative seed; every accepted
    // value then fits the unsigned field it is cast back to.
    int64_t seed = static_cast<int64_t>(o.seed);
    app.add_option("--seed", seed, "random seed")->check(CLI::Range(int64_t{0}, INT64_MAX));
    app.add_option("--unclean", o.unclean, "chance that a frame is unclean, 0 to 1");
    app.add_option("--separation", o.separation,
                   "least distance of two centres of a phone, in spreads");
    app.add_option("--spread", o.spread, "standard deviation of every component");
    app.add_option("--neighbour-weight", o.neighbour_weight,
                   "rotation weight of the 8 neighbour frames, -0.25 to 0.25");
    app.add_option("--corpus", o.corpus, "corpus name, -c");
    app.add_option("--run-version", o.version, "version name, -n, names the log");
    app.add_option("-M", o.metric, "-M of the run");
    // The option is kept by pointer because its count, not its value, tells whether -x was given.
    CLI::Option* max_option = app.add_option(
        "-x", max_clusters, "-x, maximum clusters per prototype (default: the leaves per tree)");
    app.add_option("-y", o.min_vectors, "-y, minimum vectors per cluster");
    app.add_option("-I", o.iterations, "-I, iterations");
    app.add_option("-T", o.threshold, "-T, percent threshold");
    bool no_priors = false;
    app.add_flag("--no-priors", no_priors, "an empty -i and no prior file");
    app.add_flag("--sp", o.use_sp, "ask for the adapter (-w)");
    // Clears the captured 0, which the help would otherwise show as the default although the
    // leaves per tree apply.
    max_option->default_str("");

    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
    // Without -x, o.max_clusters keeps its initial state, so a 0 typed by the user stays distinct
    // from no option at all.
    if (max_option->count() > 0) o.max_clusters = max_clusters;
    o.seed = static_cast<uint64_t>(seed);
    o.priors = !no_priors;
    // Tested before the output folder is looked at or anything is generated, so a refused metric
    // leaves no files behind.
    if (const char* refusal = MetricRefusal(o)) return Refuse(refusal);

    std::error_code ec;
    // A folder that does not exist passes, as does an empty one; existing content is refused so
    // that a corpus is not mixed with other files.
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_empty(out, ec))
        return Refuse(out + " exists and is not empty");
    CorpusSummary summary;
    try {
        // Failures arrive here as exceptions and end as one line on stderr with status 1, the same
        // as refused options.
        summary = GenerateCorpus(out, o);
    } catch (const std::exception& e) {
        return Refuse(e.what());
    }
    std::printf(
        "Corpus %s in %s: %d phones of %d leaves, %d sentences of %d frames, %d bands, "
        "seed %llu\n",
        o.corpus.c_str(), out.c_str(), o.phones, o.leaves, o.sentences, o.frames, o.bands,
        static_cast<unsigned long long>(o.seed));
    std::printf("%6s %8s %8s\n", "phone", "clean", "unclean");
    // Phones are numbered from 1 while the vector starts at 0, hence p + 1 in the first column.
    for (size_t p = 0; p < summary.phones.size(); ++p)
        std::printf("%6zu %8d %8d\n", p + 1, summary.phones[p].clean, summary.phones[p].unclean);
    std::printf("Planted clusters: %s/%s\n", out.c_str(), corpus_paths::kPlanted);
    return 0;
}
