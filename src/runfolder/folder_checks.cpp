/*
 * Turns the measured file sets and the per-phone results into warnings that say what is probably
 * wrong and which option to look at. For a set that was created but counts no frames,
 * CheckListFolders has FolderDetail read the folder itself and pick the likeliest cause.
 * CheckPhones works from the phones of the report and goes on to the output folders only if one of
 * them is trained. SkipReason explains a single phone, telling an absent list from an empty one.
 * The checks look at folders and file names and add warnings, never failures.
 */
#include "runfolder/folder_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <vector>

#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/statistics_pass.h"
#include "filesets/setmgr.h"
#include "runfolder/advice.h"

namespace fs = std::filesystem;

namespace {

// Edit distance, for names that look mistyped.
size_t Distance(const std::string& a, const std::string& b) {
    // One row stands in for the whole table: after round i, row[j] is the number of edits between
    // the first i characters of a and the first j of b. It starts as j insertions into an empty
    // text.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left is overwritten as the row is refilled, so it is carried
        // along in diagonal.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The cheapest of a deletion, an insertion and a substitution, the last one free when
            // the characters match. "cleen" and "clean" differ in one substitution and get 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Gives a ready suffix for the message, or an empty text when no folder beside the missing one has
// a name within two edits of it.
std::string SimilarFolders(const fs::path& missing) {
    // A bare name such as "lists" has an empty parent path, which cannot be listed, so the working
    // directory is taken for it.
    const fs::path parent = missing.parent_path().empty() ? fs::path(".") : missing.parent_path();
    const std::string name = missing.filename().string();
    std::string similar;
    std::error_code ec;
    // With ec, a parent that cannot be opened gives an iterator already at its end, so there are
    // no suggestions and no exception.
    for (const auto& e : fs::directory_iterator(parent, ec)) {
        const std::string other = e.path().filename().string();
        if (e.is_directory() && Distance(other, name) <= 2)
            similar += (similar.empty() ? "" : ", ") + other;
    }
    return similar.empty() ? "" : " (is it " + similar + "?)";
}

// What the folder of a set without any member holds.
std::string FolderDetail(const SetMgr& set, const char* numbers) {
    const std::string path = set.path();
    std::error_code ec;
    if (!fs::exists(path, ec))
        return "the folder " + path + " does not exist" + SimilarFolders(path);
    if (!fs::is_directory(path, ec)) return path + " is a file, not a folder";
    // File stems are compared with at most the first eight characters of the corpus name.
    const std::string corpus = std::string(set.corpus()).substr(0, 8);
    int32_t outside = 0;
    int32_t short_members = 0;
    std::map<std::string, int32_t> others;
    for (const auto& e : fs::directory_iterator(path, ec)) {
        const std::string name = e.path().filename().string();
        const size_t dot = name.rfind('.');
        // Only names that end in a dot and digits count as members: "abc.012" does, while "abc",
        // "abc." and "abc.txt" are passed over.
        if (dot == std::string::npos || dot + 1 == name.size() ||
            !std::all_of(name.begin() + static_cast<long>(dot) + 1, name.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const std::string stem = name.substr(0, dot);
        // Read as decimal whatever the leading zeros: "abc.012" gives 12.
        const long number = std::atol(name.c_str() + dot + 1);
        if (stem != corpus) {
            ++others[stem];
        } else if (number < set.first() || number > set.last()) {
            ++outside;
        } else {
            // The set counted no frames, so a file with the right corpus and a number in range can
            // only be one without a whole record.
            ++short_members;
        }
    }
    // The causes are tried from the nearest miss to the farthest, and the first that applies is
    // reported alone: right name and number, then right corpus, then another corpus, then nothing
    // usable.
    if (short_members > 0)
        return "its members hold no whole record (" + std::to_string(short_members) +
               " files shorter than one record)";
    if (outside > 0)
        return "it holds " + std::to_string(outside) + " members of corpus " + corpus +
               " numbered outside " + std::to_string(set.first()) + " to " +
               std::to_string(set.last()) + " (" + numbers + ")";
    if (!others.empty()) {
        // The map is ordered by stem and max_element keeps the first of equals, so a tie goes to
        // the stem that sorts first. With 2 files of "aaa" and 5 of "bbb", the text names "bbb"
        // and 5.
        const auto most = std::max_element(others.begin(), others.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        return "it holds " + std::to_string(most->second) + " files of corpus " +
               Shown(most->first) + " and none of corpus " + Shown(corpus) + ": is -c mistyped?";
    }
    return "the folder holds no file named " + corpus + ".NNN";
}

// A set whose name is a single blank counts as not created, and the checks pass over it.
bool Created(const SetMgr& set) {
    return std::string(set.set_name()) != " ";
}

// Sentences of the -s range without a vector file: the run warns and goes on.
void CheckMissingSentences(CheckReport& report, const SetMgr& vectors) {
    // The count of the run's own LogMissing, made when the set was measured.
    if (!Created(vectors) || vectors.total_frames() == 0 || vectors.missing() <= 0) return;
    const std::string range = report.folder.parameters.sentence_range.c_str();
    AddWarning(report, "-s " + range,
               "Warning: " + std::to_string(vectors.missing()) + " Vectors sentences are missing",
               std::to_string(vectors.missing()) + " sentences of the range " + range +
                   " have no vector file in " + vectors.path() +
                   ": check -s against the sentence files of -v");
}

// An output folder that is not there: the write of the first trained
// phone's file fails, after every input was read.
void CheckOutputFolders(CheckReport& report, const PhoneCheck& first) {
    const RunParameters& p = report.folder.parameters;
    // The -g folder matters only when the output metric is not Euclidean, so a Euclidean run gets
    // no warning about it.
    const struct {
        const char* key;
        const char* folder;
        bool written;
    } outputs[] = {
        {"-k", p.mean_path.c_str(), true},
        {"-g", p.covar_path.c_str(), p.output_metric != kEuclidean},
    };
    for (const auto& o : outputs) {
        std::error_code ec;
        // A path that is absent, unreadable or a plain file makes is_directory false, and all
        // three are warned about alike.
        if (!o.written || fs::is_directory(o.folder, ec)) continue;
        AddWarning(report, std::string(o.key) + " " + o.folder,
                   std::string("the output folder ") + o.folder + " does not exist",
                   "the run would end when it writes the output of phone " +
                       std::to_string(first.number) + ": make the folder or correct " + o.key);
    }
}

}  // namespace

void CheckListFolders(CheckReport& report, const FileSets& sets, int32_t phones) {
    const std::string inventory = "the phones of the inventory are 1 to " + std::to_string(phones);
    const struct {
        const char* key;
        SetMgr& set;
        const char* what;
        bool per_phone;
    } lists[] = {
        {"-v", sets.vectors, "vector file", false},
        {"-a", sets.alignments, "alignment", true},
        {"-p", sets.clean_snts, "clean sentence list", true},
        {"-o", sets.clean_frms, "clean frame list", true},
        {"-P", sets.unclean_snts, "unclean sentence list", true},
        {"-E", sets.unclean_frms, "unclean frame list", true},
    };
    // Unclean lists are judged against the clean sentence lists: when those hold no frames either,
    // their own warning is enough and the unclean ones are not mentioned.
    const bool clean = Created(sets.clean_snts) && sets.clean_snts.total_frames() > 0;
    CheckMissingSentences(report, sets.vectors);
    for (const auto& l : lists) {
        if (!Created(l.set) || l.set.total_frames() > 0) continue;
        // Without bands the vector set ends the run before it is measured.
        if (l.key[1] == 'v' && report.folder.parameters.bands <= 0) continue;
        const std::string subject = std::string(l.key) + " " + l.set.path();
        const std::string detail =
            FolderDetail(l.set, l.per_phone ? inventory.c_str() : "the sentences of -s");
        // The case of the letter matters: -P is an unclean list, -p a clean one.
        const bool unclean = l.key[1] == 'P' || l.key[1] == 'E';
        const OptionSetting* given = report.folder.option(l.key);
        // A folder that was never set needs a new line in train.dat, while one that was set needs
        // its value checked, so the advice depends on where the setting came from.
        const std::string what_to_do =
            given == nullptr || given->source == SettingSource::kDefault
                ? std::string(l.key) +
                      " is not given, so the run looks in a folder named NA: add "
                      "a line " +
                      l.key + " followed by the folder of the " + l.what + "s"
                : std::string("check ") + l.key + " and the corpus name -c";
        if (unclean && clean) {
            AddWarning(report, subject,
                       std::string("no phone has an ") + l.what + " in " + l.set.path() +
                           " while clean lists exist: " + detail,
                       "every phone would be trained without its unclean (XX and D$) frames: " +
                           what_to_do);
        } else if (!unclean) {
            AddWarning(report, subject,
                       std::string("no ") + (l.per_phone ? "phone" : "sentence") + " has a " +
                           l.what + " in " + l.set.path() + ": " + detail,
                       what_to_do);
        }
    }
}

void CheckPhones(CheckReport& report) {
    if (report.phones.empty()) return;
    // The first trained phone is enough, because its output is the first to be written and would
    // meet a missing folder before the others.
    const PhoneCheck* trained = nullptr;
    for (const PhoneCheck& p : report.phones)
        if (p.trained && trained == nullptr) trained = &p;
    if (trained != nullptr) {
        CheckOutputFolders(report, *trained);
        return;
    }
    // The first phone's reason stands as the example for all; the test for an empty list above
    // guarantees that there is one.
    const PhoneCheck& first = report.phones.front();
    AddWarning(
        report, "-p, -o, -a", "no phone would be trained: every phone is skipped",
        "phone " + std::to_string(first.number) + " is skipped because " + first.skipped_because +
            ": a phone needs a clean sentence list (-p), an alignment (-a) and a clean frame "
            "list (-o)");
}

// An empty result means that the phone has its data; MeasureRunFiles stores it, and
// PhoneLists::has_data relies on that. The index counts from 0, so phone 1 is index 0.
std::string SkipReason(const FileSets& sets, int32_t index) {
    SetMgr* list = Missing_List(sets, index);
    if (list == nullptr) return "";
    const struct {
        const SetMgr* set;
        const char* what;
        const char* key;
    } names[] = {
        {&sets.clean_snts, "clean sentence list", "-p"},
        {&sets.alignments, "alignment", "-a"},
        {&sets.clean_frms, "clean frame list", "-o"},
    };
    // The set is recognised by its address, so Missing_List must return one of the three sets
    // listed here.
    const auto* name = std::find_if(std::begin(names), std::end(names),
                                    [list](const auto& n) { return n.set == list; });
    // The file name belongs to the index last built, so it must be built for this phone before it
    // is read.
    list->BuildName(index);
    const std::string file = list->file_name();
    std::error_code ec;
    // If the file is there, the list was found missing for want of records, so the text says so
    // instead of calling it absent.
    if (fs::is_regular_file(file, ec))
        return std::string("its ") + name->what + " " + file + " (" + name->key +
               ") holds no record";
    return std::string("it has no ") + name->what + " " + file + " (" + name->key + ")";
}
