/*
 * Keeps a process-wide list of temporary files under a mutex, and a per-thread chain of scopes
 * that hold finished outputs until they are committed or dropped. Dropping an output unlinks its
 * file and takes its name off the list.
 */
#include "system/output_replacement.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "system/fiomgr.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_temporaries;
thread_local ReplacementScope* t_scope = nullptr;

}  // namespace

std::string TemporaryName(const std::string& path) {
    return path + ".tmp";
}

void Temporaries_Add(const std::string& temporary) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_temporaries.push_back(temporary);
}

void Temporaries_Forget(const std::string& temporary) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find(g_temporaries.begin(), g_temporaries.end(), temporary);
    if (it != g_temporaries.end()) g_temporaries.erase(it);
}

// The name stays listed until the file is gone, so a Temporaries_DiscardAll on another thread in
// between still covers it.
void Temporaries_Discard(const std::string& temporary) {
    ::unlink(temporary.c_str());
    Temporaries_Forget(temporary);
}

void Temporaries_DiscardAll() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string& temporary : g_temporaries) ::unlink(temporary.c_str());
    g_temporaries.clear();
}

ReplacementScope::ReplacementScope() : previous_(t_scope) {
    t_scope = this;
}

ReplacementScope::~ReplacementScope() {
    t_scope = previous_;
    for (const FinishedOutput& output : finished_) Temporaries_Discard(output.temporary);
}

ReplacementScope* ReplacementScope::Active() {
    return t_scope;
}

// Takes entries from the back: A, B, C go in place as C, B, A. Each leaves finished_ first, so the
// destructor discards just those not yet taken.
void ReplacementScope::Commit() {
    while (!finished_.empty()) {
        FinishedOutput output = std::move(finished_.back());
        finished_.pop_back();
        FioMgr fio;
        fio.Fio_PutInPlace(output.temporary.c_str(), output.path.c_str(), output.method);
    }
}
