// ramulex-speed: the plain and the fast forms side by side, in one process on
// one generated phone, with their ratio and the peak memory of the process.
//
// The phone: T = 40,000 vectors of 50 16-bit components drawn around P
// centres (uniform in [-8000, 8000), normal noise of deviation 1500), P of
// the vectors as the first means, three k-means iterations and a labelling
// in: every timed pass starts from those near-converged labels and means.
// P is 10 or 30 for every mode; the Euclidean labelling and iteration also
// run at P = 100, 1000, 4000 and 8000, and from 1000 up the labelling of the
// first 2P vectors alone. Every section runs once per form the
// processor has (plain, avx2, avx512), the forms taking turns; a form's time
// is the fastest of its runs, "same" says whether it left exactly the plain
// form's labels, bins or rotated vectors, and "peak MB" is the peak memory
// of the process so far.
//
// A section is a name, an untimed prepare step, the timed run and a digest of
// what the run produced; add one to Sections() to time more of the program.
//
// The "whole run" section runs the built program, -M D-D, on the corpus of
// WholeRunCorpus (program_runs.h), written once: plain and fast forms
// (RAMULEX_KERNELS), on one thread and on every core (RAMULEX_THREADS), with
// each run's peak memory and CPU time. Each all-core run comes between two
// runs of the perfectly parallel loops of parallel_loops.h on as many
// threads, whose speed-ups show what the machine gave at that moment. It
// runs first, while this process is small, since a child's peak includes
// what its parent held when it was forked.
//
// The "runs beside" section times the built program, on one thread, -M D-D
// and -M D-G, with the share of a run spent reading and rotating frames, and
// beside it the program given with --vs (for example a build of the previous
// commit) on the same corpus; each also as processor time, which leaves out
// the waits for the device and for a busy machine.
//
// The "peer iterations" section times ten Euclidean iterations from the
// start on the data and start that the peer script (peer_kmeans.py:
// scikit-learn's k-means, Elkan's algorithm, one thread) writes, at P = 10
// and 30, and prints the median per iteration beside the peer's, or says
// why the peer has none (scikit-learn not installed).
//
// Usage: ramulex-speed [--vs PROGRAM] [SECONDS [TEXT]]: SECONDS spent per
// form and section (default 0.5); only the sections whose name holds TEXT.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "buffers/rotation_tables.h"
#include "labeler_world.h"
#include "peer_iterations.h"
#include "program_runs.h"
#include "run_comparison.h"
#include "system/kernels.h"
#include "tempdir.h"
#include "tool_app.h"

namespace {

constexpr int32_t kVectors = 40000;
constexpr int32_t kBands = 50;

// A hash of a run's result, to tell whether two forms agree.
class Digest {
  public:
    template <class T>
    void Add(const T* values, size_t count) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        for (size_t i = 0; i < count * sizeof(T); ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211u;
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 14695981039346656037u;
};

// The largest P with Gaussian covariances: the full bins of more prototypes
// would take most of the memory this process shows.
constexpr int32_t kGaussianProtos = 30;

// One phone: its vectors, labels and means three iterations in, with
// diagonal and full covariances re-estimated from those labels (for P up to
// kGaussianProtos).
class Phone {
  public:
    explicit Phone(int32_t protos) : world_(kBands, protos, kVectors), protos_(protos) {
        std::mt19937 rng(static_cast<uint32_t>(7 + protos));
        std::uniform_int_distribution<int> centre(-8000, 7999);
        std::vector<std::vector<int16_t>> centres(protos, std::vector<int16_t>(kBands));
        for (auto& c : centres)
            for (int16_t& x : c) x = static_cast<int16_t>(centre(rng));
        std::uniform_int_distribution<int32_t> pick(0, protos - 1);
        std::normal_distribution<double> noise(0.0, 1500.0);
        for (int32_t i = 0; i < kVectors; ++i) {
            std::vector<int16_t> v = centres[pick(rng)];
            for (int16_t& x : v)
                x = static_cast<int16_t>(std::clamp(x + std::lround(noise(rng)), -32768L, 32767L));
            world_.AddVector(v);
        }
        // Start from P of the vectors and iterate.
        std::uniform_int_distribution<int32_t> any(0, kVectors - 1);
        for (int32_t k = 0; k < protos; ++k) {
            const int16_t* row = world_.vectors.row(any(rng));
            world_.AddProto(std::vector<int16_t>(row, row + kBands));
        }
        const bool gaussian = protos <= kGaussianProtos;
        if (gaussian) {
            diagonal_ = &world_.NewCovars(0);
            full_ = &world_.NewCovars(1);
        }
        DstMgrG& dst = world_.dst;
        dst.AttachOutputCovars(full_);  // bins for every output kind
        dst.CreateBins();
        dst.AttachOutputCovars(nullptr);
        for (int iteration = 0; iteration < 3; ++iteration) Iterate();
        dst.LabelVectors();
        labels_ = world_.Labels();
        for (int32_t k = 0; k < world_.protos.in_use(); ++k) means_.push_back(world_.Mean(k));
        for (CovMgr* covars : {diagonal_, full_}) {
            if (covars == nullptr) continue;
            Reset();
            dst.AttachOutputCovars(covars);
            dst.ClearBins();
            dst.BinVectors();
            dst.UpdateProtos(0, 1.0f);
        }
        dst.AttachOutputCovars(nullptr);
        Reset();
    }

    // One k-means iteration: Euclidean labelling and the new means.
    void Iterate() {
        DstMgrG& dst = world_.dst;
        dst.AttachLabellingCovars(nullptr);
        dst.AttachOutputCovars(nullptr);
        dst.ClearBins();
        dst.LabelVectors();
        dst.BinVectors();
        dst.UpdateProtos(0, 1.0f);
    }

    // Back to the labels and means of the state above.
    void Reset() {
        std::copy(labels_.begin(), labels_.end(), world_.labels.labels());
        for (size_t k = 0; k < means_.size(); ++k)
            std::copy(means_[k].begin(), means_[k].end(), world_.protos.row(static_cast<int>(k)));
        world_.protos.set_in_use(static_cast<int32_t>(means_.size()));
    }

    // mode 'E', 'D' or 'G': the labelling covariances; output likewise.
    CovMgr* Covars(char mode) const {
        return mode == 'D' ? diagonal_ : mode == 'G' ? full_ : nullptr;
    }

    uint64_t LabelDigest() const {
        Digest d;
        d.Add(world_.labels.labels(), kVectors);
        const int32_t moves = world_.dst.moves();
        d.Add(&moves, 1);
        return d.value();
    }

    uint64_t BinDigest() const {
        Digest d;
        const DstMgrG& dst = world_.dst;
        const int32_t triangle = kBands * (kBands + 1) / 2;
        for (int32_t k = 0; k < protos_; ++k) {
            d.Add(dst.mean_bin(k), kBands);
            d.Add(dst.integer_covar_bin(k), triangle);
        }
        d.Add(dst.proto_counts(), protos_);
        return d.value();
    }

    uint64_t MeansDigest() const {
        Digest d;
        for (int32_t k = 0; k < world_.protos.in_use(); ++k) d.Add(world_.protos.row(k), kBands);
        return d.value();
    }

    LabelerWorld& world() { return world_; }
    int32_t protos() const { return protos_; }

  private:
    LabelerWorld world_;
    int32_t protos_;
    CovMgr* diagonal_ = nullptr;
    CovMgr* full_ = nullptr;
    std::vector<int16_t> labels_;
    std::vector<std::vector<int16_t>> means_;
};

// The phone of P prototypes, made on first use; the one made before it is
// dropped, as the sections of one P come together.
Phone& PhoneOf(int32_t protos) {
    static std::unique_ptr<Phone> phone;
    if (!phone || phone->protos() != protos) {
        phone.reset();
        phone = std::make_unique<Phone>(protos);
    }
    return *phone;
}

// Splice rows of one utterance and a second rotation of 50 eigenvectors of
// 9 entries over 48 bands, all values drawn over the whole 16-bit range.
class Utterance {
  public:
    Utterance()
        : splices_(static_cast<size_t>(kVectors + kWindow - 1) * kBandsIn),
          out_(static_cast<size_t>(kVectors) * kBands) {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> value(-32768, 32767);
        for (int16_t& x : splices_) x = static_cast<int16_t>(value(rng));
        eigen_.resize(kBands * kWindow);
        for (int16_t& x : eigen_) x = static_cast<int16_t>(value(rng));
        std::uniform_int_distribution<int> band(0, kBandsIn - 1);
        for (int32_t o = 0; o < kBands; ++o) index_.push_back(static_cast<int16_t>(band(rng)));
        tables_.Build(eigen_.data(), index_.data(), kBands, kWindow, kBandsIn);
        for (size_t r = 0; r < splices_.size() / kBandsIn; ++r)
            rows_.push_back(splices_.data() + r * kBandsIn);
    }

    void RotateAll() {
        for (int32_t f = 0; f < kVectors; ++f)
            RotateFrame(tables_.view(), rows_.data() + f, out_.data() + f * kBands);
    }

    uint64_t OutputDigest() const {
        Digest d;
        d.Add(out_.data(), out_.size());
        return d.value();
    }

  private:
    static constexpr int32_t kWindow = 9;
    static constexpr int32_t kBandsIn = 48;
    std::vector<int16_t> splices_;
    std::vector<int16_t> out_;
    std::vector<int16_t> eigen_;
    std::vector<int16_t> index_;
    std::vector<const int16_t*> rows_;
    RotationTables tables_;
};

struct Section {
    std::string name;
    std::function<void()> prepare;  // before every run, not timed
    std::function<void()> run;
    std::function<uint64_t()> digest;
};

std::vector<Section> Sections() {
    std::vector<Section> sections;
    for (int32_t protos : {10, 30, 100, 1000, 4000, 8000}) {
        const std::string p = " P=" + std::to_string(protos);
        const bool gaussian = protos <= kGaussianProtos;
        for (char mode : {'E', 'D', 'G'}) {
            if (mode != 'E' && !gaussian) continue;
            sections.push_back({std::string("label ") + mode + p,
                                [=] {
                                    Phone& phone = PhoneOf(protos);
                                    phone.Reset();
                                    phone.world().dst.AttachLabellingCovars(phone.Covars(mode));
                                },
                                [=] { PhoneOf(protos).world().dst.LabelVectors(); },
                                [=] { return PhoneOf(protos).LabelDigest(); }});
        }
        // Few vectors per prototype: the first 2P vectors alone.
        if (protos >= 1000) {
            const int32_t few = 2 * protos;
            sections.push_back({"label E" + p + " T=" + std::to_string(few),
                                [=] {
                                    Phone& phone = PhoneOf(protos);
                                    phone.Reset();
                                    phone.world().dst.AttachLabellingCovars(nullptr);
                                    phone.world().vectors.set_in_use(few);
                                },
                                [=] { PhoneOf(protos).world().dst.LabelVectors(); },
                                [=] {
                                    Phone& phone = PhoneOf(protos);
                                    const uint64_t digest = phone.LabelDigest();
                                    phone.world().vectors.set_in_use(kVectors);
                                    return digest;
                                }});
        }
        for (char mode : {'D', 'G'}) {
            if (!gaussian) continue;
            sections.push_back({std::string("bin ") + mode + p,
                                [=] {
                                    Phone& phone = PhoneOf(protos);
                                    phone.Reset();
                                    phone.world().dst.AttachOutputCovars(phone.Covars(mode));
                                    phone.world().dst.ClearBins();
                                },
                                [=] { PhoneOf(protos).world().dst.BinVectors(); },
                                [=] { return PhoneOf(protos).BinDigest(); }});
        }
        sections.push_back({"iteration E" + p, [=] { PhoneOf(protos).Reset(); },
                            [=] { PhoneOf(protos).Iterate(); },
                            [=] { return PhoneOf(protos).MeansDigest(); }});
    }
    static Utterance utterance;
    sections.push_back({"rotate 40000 frames", [] {}, [] { utterance.RotateAll(); },
                        [] { return utterance.OutputDigest(); }});
    return sections;
}

// The fastest of repeated runs of each form, in seconds. The forms take
// turns, so that a slower or faster spell of the machine falls on all of
// them alike; a form runs at least three times unless a run takes a second
// or more, and until budget seconds are spent on it. digests[f] is what form f
// left after its last run.
std::vector<double> Fastest(const Section& section, const std::vector<KernelSet>& forms,
                            double budget, std::vector<uint64_t>& digests) {
    std::vector<double> best(forms.size(), 1e30);
    std::vector<double> spent(forms.size(), 0.0);
    std::vector<bool> finished(forms.size(), false);
    digests.assign(forms.size(), 0);
    for (int round = 0; round < 1000; ++round) {
        bool done = true;
        for (size_t f = 0; f < forms.size(); ++f) {
            if (finished[f]) continue;
            UseKernels(forms[f]);
            section.prepare();
            const auto start = std::chrono::steady_clock::now();
            section.run();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            digests[f] = section.digest();
            best[f] = std::min(best[f], seconds);
            spent[f] += seconds;
            finished[f] = (round >= 2 || seconds >= 1.0) && spent[f] >= budget;
            if (!finished[f]) done = false;
        }
        if (done) break;
    }
    return best;
}

// The whole run per form and thread count: the fastest of runs made in
// turns, as for the sections, each run's figures printed.
void WholeRun(KernelSet fast, double budget) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const CorpusOptions corpus = WholeRunCorpus();
    TempDir scratch;
    const std::string dir = scratch.file("corpus");
    int64_t clean = 0;
    int64_t all = 0;
    std::printf("whole run -M D-D: %d phones, %d sentences of %d frames, -x %d -I %d\n",
                corpus.phones, corpus.sentences, corpus.frames,
                corpus.max_clusters.value_or(corpus.leaves), corpus.iterations);
    std::fflush(stdout);
    if (!GenerateApart(dir, corpus, clean, all)) {
        std::printf("  the corpus could not be generated\n");
        return;
    }
    struct Case {
        KernelSet form;
        int threads;
        RunFigures best;
        double spent = 0.0;
        int runs = 0;
    };
    std::vector<Case> cases{{KernelSet::kPlain, 1, {}}, {fast, 1, {}}};
    if (cores > 1) {
        cases.push_back({KernelSet::kPlain, cores, {}});
        cases.push_back({fast, cores, {}});
    }
    for (bool more = true; more;) {
        more = false;
        for (Case& c : cases) {
            if ((c.runs >= 3 || c.best.seconds >= 1.0) && c.spent >= budget) continue;
            const RunFigures f = RunBetweenLoops(RAMULEX_BIN, dir, c.threads, KernelsName(c.form));
            if (c.runs == 0 || f.seconds < c.best.seconds) c.best = f;
            c.spent += f.seconds;
            ++c.runs;
            more = true;
        }
    }
    const double plain1 = cases[0].best.seconds;
    for (const Case& c : cases) {
        const double base = c.threads == 1 ? plain1 : cases[c.form == fast ? 1 : 0].best.seconds;
        std::printf(
            "  %-6s %2d thread%s %9.3f s  cpu %7.3f s  exit %d  peak RSS %6.1f MB  %6.1fx plain 1 "
            "thread",
            KernelsName(c.form), c.threads, c.threads == 1 ? " " : "s", c.best.seconds,
            c.best.cpu_seconds, c.best.status, static_cast<double>(c.best.peak_kib) / 1024.0,
            plain1 / c.best.seconds);
        if (c.threads > 1)
            std::printf(", %5.2fx itself on 1 (target 0.8 x %d = %.1fx)\n    %s",
                        base / c.best.seconds, c.threads, 0.8 * c.threads,
                        LoopsText(c.best).c_str());
        std::printf("\n");
    }
    std::printf("  %lld training frames (%lld clean)\n", static_cast<long long>(all),
                static_cast<long long>(clean));
}

// Ten iterations from the peer's start, beside the peer's.
void PeerIterations() {
    std::printf(
        "peer iterations: ten Euclidean iterations from the start on the peer's data "
        "(T=40000, B=50), median per iteration\n");
    for (int32_t protos : {10, 30}) {
        TempDir scratch;
        const PeerFigures peer = RunPeer(RAMULEX_PEER_SCRIPT, scratch.path(), protos);
        if (!peer.ran) {
            std::printf("  P=%d: %s\n", protos, peer.note.c_str());
            continue;
        }
        const double ours = LabelerIterations(scratch.path(), protos);
        std::printf("  P=%-3d ramulex %8.3f ms", protos, ours * 1e3);
        if (peer.seconds > 0.0)
            std::printf("   peer %8.3f ms (%s; Elkan, 1 thread)   %5.1fx the peer (target 10x)\n",
                        peer.seconds * 1e3, peer.note.c_str(), peer.seconds / ours);
        else
            std::printf("   peer: %s\n", peer.note.c_str());
        std::fflush(stdout);
    }
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string other;
    double budget = 0.5;
    std::string only;
    CLI::App app{
        "Times the plain and the fast forms of the loops side by side, whole runs, and "
        "ten iterations beside the peer's k-means.",
        "ramulex-speed"};
    PrepareToolApp(app);
    app.footer("Exit status: 0 done, 2 usage.");
    app.add_option("--vs", other, "a second program to time beside the built one");
    app.add_option("SECONDS", budget, "time per form and section")->check(CLI::PositiveNumber);
    app.add_option("TEXT", only, "only the sections whose name holds TEXT");
    int code = 0;
    if (!ParseToolArgs(app, argc, argv, code)) return code;
    std::vector<KernelSet> forms{KernelSet::kPlain};
    for (KernelSet set : {KernelSet::kAvx2, KernelSet::kAvx512})
        if (KernelsSupported(set)) forms.push_back(set);
    const KernelSet chosen = Kernels();

    if (std::string("whole run").find(only) != std::string::npos) WholeRun(forms.back(), budget);
    if (std::string("runs beside").find(only) != std::string::npos) {
        std::printf("runs beside%s%s:\n", other.empty() ? "" : " ", other.c_str());
        CompareWholeRuns(RAMULEX_BIN, other, budget);
    }
    if (std::string("peer iterations").find(only) != std::string::npos) PeerIterations();
    std::printf("ramulex-speed: T=%d vectors of %d components, one thread; the run uses %s\n",
                kVectors, kBands, KernelsName(chosen));
    std::printf("%-22s %12s", "section", "plain ms");
    for (size_t f = 1; f < forms.size(); ++f)
        std::printf(" %12s %7s %5s", (std::string(KernelsName(forms[f])) + " ms").c_str(), "ratio",
                    "same");
    std::printf(" %9s\n", "peak MB");
    for (const Section& section : Sections()) {
        if (section.name.find(only) == std::string::npos) continue;
        std::printf("%-22s", section.name.c_str());
        std::fflush(stdout);
        std::vector<uint64_t> digests;
        const std::vector<double> seconds = Fastest(section, forms, budget, digests);
        std::printf(" %12.3f", seconds[0] * 1e3);
        for (size_t f = 1; f < forms.size(); ++f)
            std::printf(" %12.3f %6.1fx %5s", seconds[f] * 1e3, seconds[0] / seconds[f],
                        digests[f] == digests[0] ? "yes" : "NO");
        std::printf(" %9.1f\n", PeakMegabytes());
    }
    UseKernels(chosen);
    std::printf("peak memory (max resident set) %.1f MB\n", PeakMegabytes());
    return 0;
}
