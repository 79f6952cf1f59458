// A whole in-process run with one input replaced. The working folder holds
// the small corpus of fuzz_inputs.h; the input's first byte picks one of its
// input files in name order (train.dat, the phone stanza file, the forest,
// the FLP map, the priors, both rotations and the members of the vector and
// list sets), and the rest of the input replaces that file for one run of
// the entry, on one thread. Afterwards the file is put back and the
// program-wide state is reset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/entry.h"
#include "fuzz_folder.h"
#include "fuzz_inputs.h"
#include "program_reset.h"

namespace {

std::vector<InputFile> PrepareFolder() {
    setenv("RAMULEX_THREADS", "1", 1);
    unsetenv("SPCH_RUN");
    return WriteFuzzCorpus(FuzzFolder());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<InputFile> files = PrepareFolder();
    if (size == 0) return 0;
    const InputFile& replaced = files[data[0] % files.size()];
    WriteInput(replaced.path, {reinterpret_cast<const char*>(data) + 1, size - 1});
    RunInFolder([] { RamulexMain(); });
    ResetProgram();
    WriteInput(replaced.path, replaced.bytes);
    return 0;
}
