// The forest: the input is the forest file. Its trees are read phone by
// phone, as the statistics pass asks for them, into a leaf pointer table of
// a fixed size, then the rest of the file; when every read succeeds, every
// tree read is walked. The trees are deleted with the forest.
#include <cstddef>
#include <cstdint>

#include "driver/run_inputs.h"
#include "fuzz_folder.h"
#include "fuzz_inputs.h"
#include "program_reset.h"
#include "trees/leaf_pointers.h"
#include "trees/walks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput("forest.bin", {reinterpret_cast<const char*>(data), size});
    RunInputs inputs;
    RunInFolder([&] {
        d2leaf.Create(kFuzzDistids);
        inputs.OpenForest("forest.bin");
        QxForest& forest = *inputs.forest();
        int rc = 0;
        for (int32_t phone = 1; phone <= kFuzzPhones && rc == 0; ++phone)
            rc = forest.Read_Forest(inputs.forest_file(), phone);
        if (rc == 0) rc = forest.Read_Forest(inputs.forest_file(), -1);
        // After a failed read the run ends at once: only whole trees are walked.
        if (rc != 0) return;
        int leaves = 0;
        for (int32_t i = 0; i < forest.capacity(); ++i)
            if (Tree* tree = forest.tree(i); tree != nullptr && tree->root != nullptr)
                leaves += Count_Leaves(tree->root);
        KeepResult(leaves);
    });
    inputs.Release(0);
    ResetSystemServices();
    return 0;
}
