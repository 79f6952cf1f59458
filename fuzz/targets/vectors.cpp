// Vector files through the rotated-vector reader. The input's first byte k
// is the length of the frame list the sentence's vectors are read along:
// the k 16-bit frame numbers that follow, or every frame of the file in
// order for k = 0. The rest is the vector file of the one sentence of a
// "Vectors" set. The buffers are sized from the set's measure, as
// Create_Buffers sizes them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffers/eigenmgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "driver/sentence_vectors.h"
#include "driver/vector_files.h"
#include "filesets/setmgr.h"
#include "fuzz_folder.h"
#include "fuzz_inputs.h"
#include "program_reset.h"
#include "rotation_files.h"
#include "sequence_files.h"
#include "system/fiomgr.h"

namespace {

constexpr int32_t kDimension = 50;
constexpr int32_t kHalfWidth = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool rotation_written = [] {
        WriteInput("rot2.bin",
                   EncodeSecondRotation(BuildCorpus(FuzzCorpusOptions()).second_rotation));
        return true;
    }();
    (void)rotation_written;
    if (size == 0) return 0;
    const size_t listed = data[0];
    const size_t list_end = std::min(size, 1 + 2 * listed);
    const std::string_view file(reinterpret_cast<const char*>(data) + list_end, size - list_end);
    WriteInput("fz.001", file);
    std::vector<int32_t> frames;
    for (size_t i = 1; i + 1 < list_end; i += 2) frames.push_back(data[i] | (data[i + 1] << 8));
    if (listed == 0)
        for (size_t f = 0; f < file.size() / (2 * kFuzzBands); ++f)
            frames.push_back(static_cast<int32_t>(f));
    WriteInput("snts", EncodeSequence16(std::vector<int32_t>(frames.size(), 0)));
    WriteInput("frms", EncodeSequence16(frames));
    RunInFolder([&] {
        SetMgr set;
        set.CreateSet("Vectors", ".", "fz", "1-1");
        set.QuerySet(2 * kFuzzBands, 0);
        if (set.max_frames() == 0) return;
        IndexEigMgr rotation;
        rotation.ReadEigens("rot2.bin", -1, 1);
        FioMgr file;
        VectorFiles files;
        RotatedMgr rotated;
        rotated.CreateBuffer(kDimension, kFuzzBands, set.max_frames(), kHalfWidth);
        rotated.set_read_ahead(1);
        rotated.set_rotated_input(1);
        rotated.AttachVectorFile(&file);
        rotated.AttachSecondRotation(&rotation);
        const auto count = static_cast<int32_t>(frames.size());
        SeqMgr sentences, frame_list;
        sentences.CreateBuffer(2, count > 0 ? count : 1, 1);
        frame_list.CreateBuffer(2, count > 0 ? count : 1, 1);
        sentences.ReadSequence("snts", count);
        frame_list.ReadSequence("frms", count);
        SentenceVectors reader(set, file, files, rotated);
        std::vector<int16_t> row(kDimension);
        for (int32_t i = 0; i < count; ++i) {
            reader.Select(sentences.Element16(i));
            reader.Copy(sentences, frame_list, i, count, row.data());
        }
        reader.Close();
        files.CloseAll();
    });
    ResetSystemServices();
    return 0;
}
