/*
 * Splits a training run into shard folders that can each be run on their own. PlanShards resolves
 * the run's options, lets PlanLayout decide which names a shard links and where its clean sentence
 * lists go, and measures the phones' frame counts. EstimateWork turns those counts into a load,
 * SplitByWork spreads the loads, and MakeShard builds one folder per shard. The plan is written to
 * plan.json last, after the folders it describes exist. Failures come back as false with a reason
 * in problem.
 */
#include "shard_plan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "driver/parameters.h"
#include "filesets/setmgr.h"
#include "runfolder/quiet_run.h"
#include "runfolder/run_files.h"
#include "runfolder/run_folder.h"

namespace fs = std::filesystem;

// The wording mirrors the constants in DistanceCost and EstimateWork and goes into plan.json, so a
// change to either function needs a change here. The extern declaration in the header is what
// makes this const array visible to other sources.
const char kWorkEstimate[] =
    "multiply-adds: 450 x bands per vector to splice and rotate, 1275 per clean vector for the "
    "statistics, bands per frame read (a whole splice window of 9 frames per unclean frame), and "
    "per vector and allowed cluster 100 for the first (diagonal) pass and 50 (E), 100 (D) or "
    "1325 (G) for every further iteration";

namespace {

// Any metric other than the two named ones costs 50, the figure the estimate text gives for E.
double DistanceCost(int metric) {
    if (metric == kFullGaussian) return 1325.0;
    if (metric == kDiagonalGaussian) return 100.0;
    return 50.0;
}

// The options whose values name files or folders that the run reads or writes.
struct PathOption {
    const char* key;
    std::string value;
};

// Collects the options PlanLayout must check and link. A path option left out of this table would
// get neither a link nor a clash check in the shard folders. Unset options are dropped, so callers
// may read the first character of a value without testing for an empty string.
std::vector<PathOption> PathOptions(const RunFolder& folder) {
    const RunParameters& p = folder.parameters;
    std::vector<PathOption> options = {
        {"-v", p.vector_path.c_str()},      {"-a", p.alignment_path.c_str()},
        {"-m", p.flp_map_file.c_str()},     {"-f", p.phone_file.c_str()},
        {"-t", p.forest_file.c_str()},      {"-k", p.mean_path.c_str()},
        {"-g", p.covar_path.c_str()},       {"-i", p.prior_file.c_str()},
        {"-p", p.clean_snt_path.c_str()},   {"-o", p.clean_frm_path.c_str()},
        {"-r", p.rotation2_file.c_str()},   {"-P", p.unclean_snt_path.c_str()},
        {"-E", p.unclean_frm_path.c_str()}, {"-e", p.rotation1_file.c_str()},
        {"-1", folder.speaker_file},        {"-2", folder.script_file},
    };
    // PlanLayout looks at value[0], so empty values have to go first.
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [](const PathOption& o) { return o.value.empty(); }),
                  options.end());
    return options;
}

// A relative path without its leading "./".
std::string WithoutDotSlash(std::string path) {
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    return path;
}

// The first component of a relative path; the whole path when it has one.
std::string FirstComponent(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// Names the shard folder holds of its own, which no link may take.
const std::set<std::string> kOwnNames = {"train.dat", "logfiles", "error.log", "rc", "console.txt"};
const char kOwnCleanSnts[] = "shard-cleansnt";

// The result of PlanLayout, the same for each shard of a plan; MakeShard applies it to one folder
// at a time.
struct Layout {
    std::set<std::string> links;   // first components linked to the run folder
    std::string clean_snt_folder;  // the shard's own clean sentence list folder
    bool added_line = false;       // train.dat gets "-p<clean_snt_folder>"
};

bool PlanLayout(const RunFolder& folder, Layout& layout, std::string& problem) {
    std::string clean;
    std::map<std::string, int> uses;
    for (const PathOption& o : PathOptions(folder)) {
        // An absolute path means the same from inside a shard and needs no link. An absolute -p
        // also leaves clean empty, which leads to the added -p line below.
        if (o.value[0] == '/') continue;
        const std::string path = WithoutDotSlash(o.value);
        const std::string first = FirstComponent(path);
        // A link can only stand for a name inside the shard folder. The first component is empty
        // for a value such as "./", which names the run folder itself.
        if (first == ".." || first == "." || first.empty()) {
            problem = std::string("option ") + o.key + " names " + o.value +
                      ", which a shard folder cannot reach by the same name; give it as an "
                      "absolute path";
            return false;
        }
        // A link under one of these names would collide with what the shard keeps for itself; with
        // "logfiles", for instance, the shards would share one log folder.
        if (kOwnNames.count(first) != 0) {
            problem = std::string("option ") + o.key + " names " + o.value + ", but " + first +
                      " is a shard's own; rename it in the run folder";
            return false;
        }
        // Counts options per first component; a count of 1 for the clean list's component shows
        // that no other option needs it.
        ++uses[first];
        if (std::string(o.key) == "-p") clean = path;
    }
    const std::string clean_first = clean.empty() ? "" : FirstComponent(clean);
    // The shard's folder may stand in for the run's under the same name when
    // the name is the whole path and no other option reaches into it.
    const bool same_name = !clean.empty() && uses[clean_first] == 1 &&
                           (clean == clean_first || clean == clean_first + "/");
    // A first component is linked unless the shard's own clean list folder takes its place.
    for (const auto& [name, count] : uses)
        if (!(same_name && name == clean_first)) layout.links.insert(name);
    if (same_name) {
        layout.clean_snt_folder = clean_first;
    } else {
        // Underscores are added until the name differs from every link: if the run already uses
        // "shard-cleansnt", the folder becomes "shard-cleansnt_".
        layout.clean_snt_folder = kOwnCleanSnts;
        while (layout.links.count(layout.clean_snt_folder) != 0) layout.clean_snt_folder += "_";
        layout.added_line = true;
        // The program reads this name back through option -p, so it has to fit that parameter's
        // storage.
        if (!decltype(RunParameters::clean_snt_path)::Fits(layout.clean_snt_folder.c_str())) {
            problem = "the shard's clean sentence list folder does not fit option -p";
            return false;
        }
    }
    return true;
}

// The names of the clean sentence list members of the given phones, as the
// run builds them from path, or false when a name would not fit the program.
bool MemberNames(const RunFolder& folder, const std::string& path,
                 const std::vector<int32_t>& phones, int32_t count,
                 std::vector<std::string>& names) {
    // The names come from the program's own SetMgr, so the links carry the names it will look for.
    // A DeferredQuit thrown while a name is built becomes a false return instead of ending the
    // tool.
    QuietRun quiet;
    SetMgr set;
    char range[24];
    std::snprintf(range, sizeof range, "%d-%d", 1, count);
    try {
        set.CreateSet("CleanSnts", path.c_str(), folder.parameters.corpus.c_str(), range);
        for (int32_t phone : phones) {
            // Phones count from 1 and BuildName takes an index from 0, so phone 7 is member 6 of
            // the range "1-count".
            set.BuildName(phone - 1);
            names.emplace_back(set.file_name());
        }
    } catch (const DeferredQuit&) {
        return false;
    }
    return true;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only then, as on a full
    // disk, is still reported.
    out.close();
    return static_cast<bool>(out);
}

// Builds one shard folder: directories first, then train.dat, the shared links and the links to
// the phones' clean lists. The directories must come first because the last links are placed
// inside one of them. It stops at the first failure and leaves what it has made.
bool MakeShard(const RunFolder& folder, const fs::path& run, const Layout& layout,
               const RunFiles& files, const fs::path& dir, const ShardPlan& shard,
               std::string& problem) {
    std::error_code ec;
    fs::create_directories(dir / "logfiles", ec);
    if (!ec) fs::create_directories(dir / layout.clean_snt_folder, ec);
    if (ec) {
        problem = "cannot make " + dir.string() + ": " + ec.message();
        return false;
    }
    std::string train = ReadWhole(run / "train.dat");
    if (layout.added_line) {
        // Without this newline the added option would run on from an unterminated last line.
        if (!train.empty() && train.back() != '\n') train += '\n';
        train += "-p" + layout.clean_snt_folder + "\n";
    }
    if (!WriteWhole(dir / "train.dat", train)) {
        problem = "cannot write " + (dir / "train.dat").string();
        return false;
    }
    for (const std::string& name : layout.links) {
        // The target is absolute because run is canonical. Making a symbolic link does not require
        // its target to exist, so an output not yet produced can be linked too.
        fs::create_symlink(run / name, dir / name, ec);
        if (ec) {
            problem = "cannot link " + (dir / name).string() + ": " + ec.message();
            return false;
        }
    }
    std::vector<std::string> sources, targets;
    const std::string clean = folder.parameters.clean_snt_path.c_str();
    // Both calls walk the same phones in the same order, so sources[i] and targets[i] belong to
    // the same phone; only the folder part differs.
    if (!MemberNames(folder, clean, shard.phones, files.phones, sources) ||
        !MemberNames(folder, layout.clean_snt_folder, shard.phones, files.phones, targets)) {
        problem = "a clean sentence list member's name would be longer than the program allows";
        return false;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
        // A relative member name is relative to the run folder, not to the folder this tool was
        // started in.
        const fs::path source =
            fs::path(sources[i]).is_absolute() ? fs::path(sources[i]) : run / sources[i];
        fs::create_symlink(source, dir / targets[i], ec);
        if (ec) {
            problem = "cannot link " + (dir / targets[i]).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace

// Example: 1000 clean and 100 unclean frames, 50 bands, 4 clusters and 2 iterations under the
// diagonal metric. Rotation is 1100 x 450 x 50 = 24,750,000, statistics 1,275,000, reading (1000 +
// 900) x 50 = 95,000 and labelling 1100 x 4 x (100 + 2 x 100) = 1,320,000, together 27,440,000.
// Bands that are not positive count as 50, clusters below 1 as 1 and negative iterations as 0.
double EstimateWork(const RunParameters& p, int64_t clean, int64_t unclean) {
    const double bands = p.bands > 0 ? p.bands : 50;
    const double vectors = static_cast<double>(clean + unclean);
    const double rotate = vectors * 450.0 * bands;
    const double statistics = static_cast<double>(clean) * 1275.0;
    const double read = (static_cast<double>(clean) + 9.0 * static_cast<double>(unclean)) * bands;
    const double clusters = std::max(1, p.max_clusters);
    const double label = vectors * clusters *
                         (DistanceCost(kDiagonalGaussian) +
                          std::max(0, p.iterations) * DistanceCost(p.output_metric));
    return rotate + statistics + read + label;
}

// Example with k = 2 and works 5, 4, 3, 3: 5 goes to the first shard, 4 to the second, 3 to the
// second (7) and the last 3 to the first (8). The stable sort keeps phones of equal work in input
// order, so the same input gives the same plan. A k below 1 is taken as 1.
std::vector<ShardPlan> SplitByWork(std::vector<PhoneWork> phones, int32_t k) {
    std::vector<ShardPlan> shards(static_cast<size_t>(std::max(1, k)));
    std::stable_sort(phones.begin(), phones.end(),
                     [](const PhoneWork& a, const PhoneWork& b) { return a.work > b.work; });
    for (const PhoneWork& p : phones) {
        ShardPlan& least = *std::min_element(
            shards.begin(), shards.end(),
            [](const ShardPlan& a, const ShardPlan& b) { return a.work < b.work; });
        least.phones.push_back(p.phone);
        least.work += p.work;
    }
    // Phones were added by falling work; this restores the ascending order that ShardPlan
    // promises.
    for (ShardPlan& s : shards) std::sort(s.phones.begin(), s.phones.end());
    return shards;
}

std::string ShardFolder(const std::string& shards, int32_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", i);
    return (fs::path(shards) / name).string();
}

bool PlanShards(const std::string& rundir, const std::string& shards, int32_t k,
                std::string& problem, std::vector<std::string>& notes) {
    // The upper limit keeps shard numbers within the three digits of a folder name.
    if (k < 1 || k > 999) {
        problem = "the number of shards must be from 1 to 999";
        return false;
    }
    std::error_code ec;
    // The canonical path is absolute, so links made from it hold wherever the shard folder lies.
    const fs::path run = fs::canonical(rundir, ec);
    if (ec || !fs::is_directory(run)) {
        problem = rundir + " is not a folder";
        return false;
    }
    const RunFolder folder = ReadRunFolder(run.string());
    if (folder.quit) {
        problem = "the options of " + run.string() + " cannot be resolved: " +
                  (folder.quit->message.empty() ? "the run ends there" : folder.quit->message) +
                  " (return code " + std::to_string(folder.quit->code) + ")";
        return false;
    }
    Layout layout;
    if (!PlanLayout(folder, layout, problem)) return false;
    const RunFiles files = MeasureRunFiles(folder);
    if (files.quit) {
        problem = "the files of " + run.string() + " cannot be defined: " + files.quit->message +
                  " (return code " + std::to_string(files.quit->code) + ")";
        return false;
    }

    std::vector<PhoneWork> works;
    std::vector<int32_t> without_data;
    for (const PhoneLists& l : files.lists) {
        // Such a phone goes into no shard; plan.json lists it under without_data.
        if (l.clean_frames <= 0) {
            without_data.push_back(l.phone);
            continue;
        }
        works.push_back({l.phone, l.clean_frames, l.unclean_frames,
                         EstimateWork(folder.parameters, l.clean_frames, l.unclean_frames)});
    }
    if (works.empty()) {
        problem = "no phone of " + run.string() + " has a clean sentence list: nothing to train";
        return false;
    }
    // Lowering k before the split avoids shards without phones: each phone with positive work goes
    // to an empty shard while one is left.
    if (static_cast<size_t>(k) > works.size()) {
        notes.push_back(std::to_string(works.size()) + " phones have data: " +
                        std::to_string(works.size()) + " shards instead of " + std::to_string(k));
        k = static_cast<int32_t>(works.size());
    }

    const fs::path out = fs::absolute(shards);
    // Refusing a folder with contents keeps the links and files of an earlier plan from mixing
    // with this one.
    if (fs::exists(out) && !(fs::is_directory(out) && fs::is_empty(out))) {
        problem = out.string() + " must be new or empty";
        return false;
    }
    fs::create_directories(out, ec);
    if (ec) {
        problem = "cannot make " + out.string() + ": " + ec.message();
        return false;
    }
    const std::vector<ShardPlan> plan = SplitByWork(works, k);
    nlohmann::json shards_json = nlohmann::json::array();
    // The pointers refer to elements of works, which must not grow or be reordered from here on.
    // SplitByWork sorts its own copy.
    std::map<int32_t, const PhoneWork*> by_phone;
    for (const PhoneWork& w : works) by_phone[w.phone] = &w;
    for (int32_t i = 0; i < k; ++i) {
        const ShardPlan& s = plan[static_cast<size_t>(i)];
        if (!MakeShard(folder, run, layout, files, ShardFolder(out.string(), i), s, problem))
            return false;
        int64_t clean = 0, unclean = 0;
        for (int32_t phone : s.phones) {
            clean += by_phone[phone]->clean_frames;
            unclean += by_phone[phone]->unclean_frames;
        }
        char name[16];
        // Must match the format in ShardFolder, since the run step uses this name as the folder's
        // name.
        std::snprintf(name, sizeof name, "%03d", i);
        shards_json.push_back({{"shard", name},
                               {"phones", s.phones},
                               {"clean_frames", clean},
                               {"unclean_frames", unclean},
                               {"work", s.work}});
    }
    nlohmann::json plan_json = {
        {"run", run.string()},
        {"version", folder.parameters.version.c_str()},
        {"log", std::string("logfiles/") + folder.parameters.version.c_str() + ".log"},
        {"corpus", folder.parameters.corpus.c_str()},
        {"phones", files.phones},
        {"without_data", without_data},
        {"added_p_line", layout.added_line},
        {"work_estimate", kWorkEstimate},
        {"shards", shards_json},
    };
    // Written after the last shard, so a plan that stopped halfway has no plan.json and ReadShards
    // refuses it.
    if (!WriteWhole(out / "plan.json", plan_json.dump(2) + "\n")) {
        problem = "cannot write " + (out / "plan.json").string();
        return false;
    }
    return true;
}
