// Output files replaced whole. FioMgr writes a new version of an output
// under its temporary name, in the same folder, flushes it to the device and
// renames it over the output once complete, so that a failure or a kill
// leaves the old file or the new one, never a torn one. A temporary that a
// killed run left behind is simply overwritten by the next run that writes
// that output.
//
// While a ReplacementScope lives on a thread, the finished new versions of
// that thread wait for its Commit instead of going in place one by one.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The temporary name of a new version of path.
std::string TemporaryName(const std::string& path);

// Temporaries that exist and are not in place: every one of them is removed
// when the run ends through SysMgr_Quit.
void Temporaries_Add(const std::string& temporary);
// Removes the file temporary, if any, and forgets it.
void Temporaries_Discard(const std::string& temporary);
// Forgets temporary, now renamed.
void Temporaries_Forget(const std::string& temporary);
void Temporaries_DiscardAll();

// A new version of an output, complete and on the device.
struct FinishedOutput {
    std::string temporary;
    std::string path;
    int method;
};

class ReplacementScope {
  public:
    ReplacementScope();
    // Removes the new versions that were not committed.
    ~ReplacementScope();
    ReplacementScope(const ReplacementScope&) = delete;
    ReplacementScope& operator=(const ReplacementScope&) = delete;

    // Puts the new versions in place, the last one written first.
    void Commit();

    // The scope on this thread, or none.
    static ReplacementScope* Active();
    void Add(FinishedOutput output) { finished_.push_back(std::move(output)); }
    // Hands the new versions over, not in place, in the order they were
    // written, for a scope on another thread to commit; they stay
    // temporaries until then.
    std::vector<FinishedOutput> Release() { return std::exchange(finished_, {}); }

  private:
    std::vector<FinishedOutput> finished_;
    ReplacementScope* previous_;
};
