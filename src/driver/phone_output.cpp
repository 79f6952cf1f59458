#include "driver/phone_output.h"

#include <cstdio>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "driver/phone_state.h"
#include "filesets/setmgr.h"

namespace {

// An output of a phone without prototypes, and any new version of it that a
// killed run left; a file that is not there is no error.
void DeleteOutput(const std::string& path) {
    std::remove(path.c_str());
    std::remove(TemporaryName(path).c_str());
}

}  // namespace

PhoneOutput Write_Phone_Files(FileSets& sets, int32_t index, ProMgr& prototypes, CovMgr* covars) {
    PhoneOutput output;
    const int32_t count = prototypes.in_use();
    sets.means.BuildName(index);
    output.means = sets.means.file_name();
    if (covars != nullptr) {
        sets.covars.BuildName(index);
        output.covars = sets.covars.file_name();
    }
    if (count <= 0) return output;
    ReplacementScope pair;
    prototypes.WriteProtos(output.means.c_str(), count);
    if (covars != nullptr) covars->WriteCovars(output.covars.c_str(), count);
    output.written = pair.Release();
    return output;
}

void Put_Phone_Output(PhoneOutput& output) {
    if (output.written.empty()) {
        // The means file goes first: a means file never stands without the
        // covariance file of its prototypes.
        DeleteOutput(output.means);
        if (!output.covars.empty()) DeleteOutput(output.covars);
        return;
    }
    // Commit puts the last one written in place first.
    ReplacementScope pair;
    for (FinishedOutput& written : output.written) pair.Add(std::move(written));
    output.written.clear();
    pair.Commit();
}

void Write_Phone_Output(FileSets& sets, int32_t index, ProMgr& prototypes, CovMgr* covars) {
    PhoneOutput output = Write_Phone_Files(sets, index, prototypes, covars);
    Put_Phone_Output(output);
}
