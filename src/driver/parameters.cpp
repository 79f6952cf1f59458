/*
 * Turns the argument list into checked run parameters and reports them. The option table drives
 * the declaration to ArgMgr; after parsing, Fetch copies the texts, Convert derives the numbers
 * and flags, and the checks end the run on values it cannot work with. Get_Parameters does this on
 * the program-wide Parameters, then starts the system services and writes the report, which needs
 * both the converted values and the open log. The conversion and metric functions have no side
 * effects and can be called on their own.
 */
#include "driver/parameters.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "driver/program.h"
#include "driver/thread_count.h"
#include "stanza/argmgr.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// Declared to ArgMgr in this order.
constexpr OptionDeclaration kOptions[] = {
    {"-n Version Name", "Version Name"},
    {"-c Corpus Identifier", "Training Corpus"},
    {"-v Path to Vector File Set", "Rotated Vector Path"},
    {"-a Path to Alignment File Set", "Clean Alignment Path"},
    {"-m Dist id to f-l-p map", "Distid-to-FLP Map"},
    {"-f Fenemic Phone stanza file", "Fenemic Stanza File Z"},
    {"-t The input flp trees", "Reduced Forest"},
    {"-k Path to means File Set", "Mean Path"},
    {"-g Path to covars File Set", "Variance Path"},
    {"-x Maximum number of clusters per prototype", "Clusters Per Prototype"},
    {"-y Minimum count per cluster", "Minimum Vectors Per Cluster"},
    {"-i Prior File", "Priors"},
    {"-s Sentence Range", "Training Range"},
    {"-p Path to Clean Snt Set", "Clean Sentence Path"},
    {"-o Path to Clean Frm Set", "Clean Frame Path"},
    {"-b Number of bands in a vector", "Prototype Bands"},
    {"-r 2nd Rotation Matrix", "Output Rotation Matrix 2"},
    {"-M Metric (e.g. -ME-D (Euclid. to cluster, write diag.)", nullptr},
    {"-I Number of iterations", nullptr},
    {"-T Percent threshold", nullptr},
    {"-w Use SP for clustering", nullptr},
    {"-e 1st Rotation Matrix (Only needed if -w)", "Output Rotation Matrix 1"},
    {"-P Path to UnClean Snt Set", "Unclean Sentence Path"},
    {"-E Path to UnClean Frm Set", "Unclean Frame Path"},
};

// Given both for a value of the wrong shape and for an unknown letter.
constexpr const char* kMetricList =
    "ERROR: Metric must be E-E, E-D, E-G, D-E, D-D, D-G, G-E, G-D, or G-G";

// Each key is the first two characters of a help text in kOptions, so a key changed in one place
// must be changed in the other. Case matters: -m and -M, -t and -T, -i and -I, -p and -P, -e and
// -E are different options.
void Fetch(const ArgMgr& args, RunParameters& p) {
    args.Get("-n", p.version);
    args.Get("-c", p.corpus);
    args.Get("-v", p.vector_path);
    args.Get("-a", p.alignment_path);
    args.Get("-m", p.flp_map_file);
    args.Get("-f", p.phone_file);
    args.Get("-t", p.forest_file);
    args.Get("-k", p.mean_path);
    args.Get("-g", p.covar_path);
    args.Get("-x", p.max_clusters_text);
    args.Get("-y", p.min_vectors_text);
    args.Get("-i", p.prior_file);
    args.Get("-s", p.sentence_range);
    args.Get("-b", p.bands_text);
    args.Get("-r", p.rotation2_file);
    args.Get("-p", p.clean_snt_path);
    args.Get("-o", p.clean_frm_path);
    args.Get("-M", p.metric_text);
    args.Get("-T", p.threshold_text);
    args.Get("-I", p.iterations_text);
    args.Get("-w", p.use_sp_text);
    args.Get("-e", p.rotation1_file);
    args.Get("-P", p.unclean_snt_path);
    args.Get("-E", p.unclean_frm_path);
}

// Absent numeric options hold "NA", which has no leading digits and converts to 0. An absent -x is
// therefore caught by CheckClusters, while an absent -I means no iterations at all.
void Convert(RunParameters& p) {
    p.max_clusters = DecimalValue(p.max_clusters_text.c_str());
    p.min_vectors = DecimalValue(p.min_vectors_text.c_str());
    p.iterations = DecimalValue(p.iterations_text.c_str());
    p.bands = DecimalValue(p.bands_text.c_str());
    // Any other text switches the adapter on, even "0" or "NO".
    p.use_sp = !(p.use_sp_text == "NA");
    // Whole percent only: "2.5" is read as 2.
    p.percent_threshold = p.threshold_text == "NA" ? 0 : DecimalValue(p.threshold_text.c_str());
}

// Needs use_sp from Convert. The letters may be picked by position because MetricProblem has
// already made sure of three characters with known letters at 0 and 2; "D-G" gives
// kDiagonalGaussian and kFullGaussian.
void CheckMetrics(RunParameters& p) {
    const char* m = p.metric_text.c_str();
    if (const char* problem = MetricProblem(m, !(p.covar_path == "NA"), p.use_sp))
        SysMgr_Quit(2, problem);
    p.clustering_metric = MetricCode(m[0]);
    p.output_metric = MetricCode(m[2]);
}

// The prototype buffers and the pruning need room for at least one cluster.
void CheckClusters(const RunParameters& p) {
    if (p.max_clusters >= 1) return;
    char message[128];
    std::snprintf(message, sizeof message,
                  "ERROR: Maximum clusters per prototype (-x) is %d, at least 1 is required",
                  static_cast<int>(p.max_clusters));
    SysMgr_Quit(2, message);
}

// The format must hold exactly one conversion, %s here and %d in the overload below. A line longer
// than 159 characters is cut, not overrun.
void Show(const char* format, const char* text) {
    char line[160];
    std::snprintf(line, sizeof line, format, text);
    DspMgr_Show(5, line);
}

void Show(const char* format, int number) {
    char line[160];
    std::snprintf(line, sizeof line, format, number);
    DspMgr_Show(5, line);
}

void Blank() {
    DspMgr_Show(5, " ");
}

// The label is padded to 24 columns so that the values line up. Flushing after each entry keeps
// what was reported in the log if the run ends early.
void Entry(Logfile& log, const char* label, const char* text) {
    log.print("%-24s %s", label, text);
    log.flush();
}

void Entry(Logfile& log, const char* label, int number) {
    log.print("%-24s %d", label, number);
    log.flush();
}

const char* YesNo(bool flag) {
    return flag ? "YES" : "NO";
}

}  // namespace

// Takes capital letters only; 'd' gives -1 like any unknown character.
int MetricCode(char letter) {
    switch (letter) {
        case 'E':
            return kEuclidean;
        case 'D':
            return kDiagonalGaussian;
        case 'G':
            return kFullGaussian;
        default:
            return -1;
    }
}

// The order of the checks decides which message appears when several would apply, and the early
// ones protect the later ones.
const char* MetricProblem(const char* m, bool covar_path_given, bool use_sp) {
    // Tested ahead of the shape, since "NA" has two characters and would otherwise get the list of
    // metrics instead of the hint that -M is missing.
    if (std::strcmp(m, "NA") == 0) return "ERROR: Must specify metric";
    // Also guarantees that m[0] and m[2] can be read below.
    if (std::strlen(m) != 3 || m[1] != '-') return kMetricList;
    const int clustering = MetricCode(m[0]);
    const int output = MetricCode(m[2]);
    if (clustering < 0 || output < 0) return kMetricList;
    // Only E-E passes without a covariance path; D-E needs one although its output is Euclidean.
    if ((clustering != kEuclidean || output != kEuclidean) && !covar_path_given)
        return "ERROR: Must specify covariance path if non_Euclidean is used";
    // With the adapter, G-G is reported for its input metric and D-G for its output metric, while
    // D-D passes.
    if (use_sp && clustering == kFullGaussian)
        return "ERROR: Can not use SP with input full Gaussian metric";
    if (use_sp && output == kFullGaussian)
        return "ERROR: Can not use SP with output full Gaussian metric";
    return nullptr;
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const OptionDeclaration> Option_Declarations() {
    return kOptions;
}

// An unknown code gives an empty text rather than null, so the result can go straight into a %s.
const char* MetricName(int metric) {
    switch (metric) {
        case kEuclidean:
            return "Euclidean";
        case kDiagonalGaussian:
            return "Diagonal Gaussian";
        case kFullGaussian:
            return "Full Gaussian";
        default:
            return "";
    }
}

// Reads like atoi but cannot overflow: "  -12x" gives -12, "abc" gives 0 and "3000000000" gives
// 2147483647.
int32_t DecimalValue(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    // At most one sign is taken, so "+-5" stops at the second sign and gives 0.
    if (*p == '-' || *p == '+') ++p;
    // Accumulate towards the limit of the sign and stop there.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    // Held in 64 bits and cut back after every digit, so the largest value ever reached is
    // 2147483648 * 10 + 9, far inside the range.
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // For "-3000000000" the value passes 2147483648 at the last digit and is set back to it;
        // further digits would leave it there.
        if (value > limit) value = limit;
    }
    // The sign is applied in 64 bits because 2147483648 has no positive 32-bit form, while its
    // negative is exactly INT32_MIN.
    return static_cast<int32_t>(negative ? -value : value);
}

// Reads the converted values and metric codes, so it must follow Read_Parameters. Console and log
// are governed by separate trace levels, and either may be off. The version name goes to the log
// only.
void Report_Parameters(const RunParameters& p, Logfile& log) {
    if (PruneTrace.Display > 0) {
        Show("Corpus.............. %s", p.corpus.c_str());
        Show("Sentence set........ %s", p.sentence_range.c_str());
        Blank();
        Show("Rotated Vector Path. %s", p.vector_path.c_str());
        Show("Alignment path...... %s", p.alignment_path.c_str());
        Blank();
        Show("FLP Map file........ %s", p.flp_map_file.c_str());
        Show("Fenemic Stanza File. %s", p.phone_file.c_str());
        Show("Input FLP Tree File. %s", p.forest_file.c_str());
        Show("Prior File.......... %s", p.prior_file.c_str());
        Blank();
        Show("Output Mean Path.... %s", p.mean_path.c_str());
        Show("Output Covar Path... %s", p.covar_path.c_str());
        Blank();
        Show("max cluster/proto... %d", p.max_clusters);
        Show("min vec/cluster..... %d", p.min_vectors);
        Blank();
        Show("proto_bands......... %d", p.bands);
        Show("2nd Rot Matrix...... %s", p.rotation2_file.c_str());
        Show("CleanSnt Path....... %s", p.clean_snt_path.c_str());
        Show("CleanFrm Path....... %s", p.clean_frm_path.c_str());
        Show("Clustering.......... %s", MetricName(p.clustering_metric));
        Show("Final Format........ %s", MetricName(p.output_metric));
        Show("Iterations.......... %d", p.iterations);
        Show("Percent Threshold... %d", p.percent_threshold);
        // Shows what was asked for: Initialize_Labeler may still switch the adapter off after this
        // report.
        Show("Use SP.............. %s", YesNo(p.use_sp));
        Show("1st Rot Matrix...... %s", p.rotation1_file.c_str());
        Show("UncleanSnt Path.... %s", p.unclean_snt_path.c_str());
        Show("UncleanFrm Path.... %s", p.unclean_frm_path.c_str());
    }
    if (PruneTrace.Log > 0) {
        log.section("Input Parameters");
        Entry(log, "-n Version", p.version.c_str());
        Entry(log, "-c Corpus", p.corpus.c_str());
        Entry(log, "-s Sentence Set", p.sentence_range.c_str());
        Entry(log, "-v Rotated Vector Path", p.vector_path.c_str());
        Entry(log, "-a Alignment Path", p.alignment_path.c_str());
        Entry(log, "-m FLP Map File", p.flp_map_file.c_str());
        Entry(log, "-t Input FLP Trees", p.forest_file.c_str());
        Entry(log, "-i Prior File", p.prior_file.c_str());
        Entry(log, "-f Stanza File", p.phone_file.c_str());
        Entry(log, "-k Means Path", p.mean_path.c_str());
        Entry(log, "-g Covar Path", p.covar_path.c_str());
        Entry(log, "-x Max clusters/proto", p.max_clusters);
        Entry(log, "-y Min vecs/cluster", p.min_vectors);
        Entry(log, "-b Bands", p.bands);
        Entry(log, "-r 2nd Rot Matrix", p.rotation2_file.c_str());
        Entry(log, "-p CleanSnt Path", p.clean_snt_path.c_str());
        Entry(log, "-o CleanFrm Path", p.clean_frm_path.c_str());
        Entry(log, "-M Clustering", MetricName(p.clustering_metric));
        Entry(log, "-M Output Format", MetricName(p.output_metric));
        Entry(log, "-I Iterations", p.iterations);
        Entry(log, "-T Percent Threshold", p.percent_threshold);
        Entry(log, "-w Use SP", YesNo(p.use_sp));
        Entry(log, "-e 1st Rot Matrix", p.rotation1_file.c_str());
        Entry(log, "-P UncleanSnt Path", p.unclean_snt_path.c_str());
        Entry(log, "-E UncleanFrm Path", p.unclean_frm_path.c_str());
        log.skip(1);
    }
}

// The order is fixed: options are declared before the list is parsed, texts fetched before they
// are converted, and the checks look at converted values. Each check that fails ends the run, so
// later ones can rely on the earlier ones.
void Read_Parameters(ArgMgr& args, int argc, char** argv, RunParameters& p) {
    for (const OptionDeclaration& option : kOptions) args.Register(option.help, option.label);
    args.Parse(argc, argv);

    Fetch(args, p);
    Convert(p);
    CheckMetrics(p);
    CheckClusters(p);
    Check_Phone_Threads();
}

void Get_Parameters(int argc, char** argv) {
    ArgMgr args;
    RunParameters& p = Parameters;
    Read_Parameters(args, argc, argv, p);

    // Comes after the parameters are read, because the version and corpus that identify the run
    // are themselves options.
    SysMgr_Identify(p.version.c_str(), p.corpus.c_str(), kProcessName, "Pruning Trees");
    // Every trace record is registered before tracing starts.
    for (TraceRecord* record : {&PruneTrace, &SetMgrTrace, &VecMgrTrace, &ProMgrTrace, &CovMgrTrace,
                                &DstMgrGTrace, &EigenMgrTrace})
        SysMgr_Register(record);
    SysMgr_StartTrace();

    // Last, as it depends on the trace levels of PruneTrace and on the training log opened by the
    // services above.
    Report_Parameters(p, TrainingLogger());
}
