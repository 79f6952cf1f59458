// The run parameters: the program's option values, filled once by
// Get_Parameters (the first run phase) and read-only afterwards, except
// use_sp, which the labeler set-up may switch off. Texts are held in
// fixed-capacity fields (capacity includes the terminator) and hold "NA" for
// an absent option; a value that does not fit ends the run with code 2.
#pragma once

#include <cstdint>
#include <span>

#include "system/fixed_text.h"

class ArgMgr;
class Logfile;

// Distance metric codes and their letters in the -M option.
enum Metric : int {
    kEuclidean = 0,         // E
    kDiagonalGaussian = 1,  // D
    kFullGaussian = 2,      // G
};
// "Euclidean", "Diagonal Gaussian" or "Full Gaussian".
const char* MetricName(int metric);
// The code of a metric letter of -M, or -1 for any other character.
int MetricCode(char letter);
// The message of the first check that the -M value fails, given whether a
// covariance path (-g) is given and the adapter asked for (-w): the value
// itself, the covariance path that a Gaussian metric needs, then the
// adapter's metrics. None when the value passes.
const char* MetricProblem(const char* metric_text, bool covar_path_given, bool use_sp);

// The process name the run identifies itself with: the first line each run
// writes into its training log.
inline constexpr const char kProcessName[] = "Prune";

struct RunParameters {
    FixedText<10> version;           // -n version name (names the log)
    FixedText<10> corpus;            // -c
    FixedText<64> vector_path;       // -v rotated vector file set
    FixedText<64> alignment_path;    // -a
    FixedText<80> flp_map_file;      // -m distid-to-FLP map
    FixedText<80> phone_file;        // -f phone stanza file
    FixedText<80> forest_file;       // -t input FLP trees
    FixedText<64> mean_path;         // -k output means file set
    FixedText<64> covar_path;        // -g output covariances file set
    FixedText<80> prior_file;        // -i
    FixedText<20> sentence_range;    // -s
    FixedText<64> clean_snt_path;    // -p
    FixedText<64> clean_frm_path;    // -o
    FixedText<80> rotation2_file;    // -r second rotation matrix
    FixedText<64> unclean_snt_path;  // -P
    FixedText<64> unclean_frm_path;  // -E
    FixedText<80> rotation1_file;    // -e first rotation matrix

    // The value texts of the numeric options, as fetched.
    FixedText<40> max_clusters_text;  // -x
    FixedText<40> min_vectors_text;   // -y
    FixedText<40> bands_text;         // -b
    FixedText<8> metric_text;         // -M
    FixedText<8> threshold_text;      // -T
    FixedText<8> iterations_text;     // -I
    FixedText<8> use_sp_text;         // -w

    int32_t max_clusters = 0;       // maximum clusters per prototype, at least 1
    int32_t min_vectors = 0;        // minimum vectors per cluster
    int32_t bands = 0;              // bands per vector
    int clustering_metric = -1;     // first letter of -M
    int output_metric = -1;         // third letter of -M
    int32_t iterations = 0;         // -I
    int32_t percent_threshold = 0;  // -T, whole percent
    bool use_sp = false;            // -w given with any value but "NA"
};

// One of the program's options: its help text, whose first two characters
// are its key on the argument list, and its stanza key (none for the four
// options that only the argument list gives).
struct OptionDeclaration {
    const char* help;
    const char* label;
};
// The 24 options in the order they are declared to ArgMgr.
std::span<const OptionDeclaration> Option_Declarations();

// The first run phase: parses the options, converts and checks them, starts
// the system services (the training log opens here) and reports the
// parameters. Returns only on success; a failure ends the run (codes 1, 2, 100).
void Get_Parameters(int argc, char** argv);
// Get_Parameters up to the start of the system services: declares the
// options to args, parses the argument list, fetches every value into
// parameters, converts and checks them. Ends the run as Get_Parameters does;
// through a quiet args (ArgMgr::set_quiet) and a quit interception
// (quit_interception.h) nothing is shown or written.
void Read_Parameters(ArgMgr& args, int argc, char** argv, RunParameters& parameters);

// The parameter report: on the console when Prune's Display level is at
// least 1, in the log when its Log level is at least 1.
void Report_Parameters(const RunParameters& parameters, Logfile& log);

// Decimal conversion as by the C library's atoi (leading blanks, an optional
// sign, the digits up to the first other character; none gives 0), held to
// the 32-bit range instead of overflowing.
int32_t DecimalValue(const char* text);
