/*
 * Puts each prior through PutFloat32 in list order and writes the bytes, so an empty list gives an
 * empty file.
 */
#include "prior_files.h"

#include "le_coding.h"
#include "tempdir.h"

std::string EncodePriors(const std::vector<float>& priors) {
    std::string bytes;
    for (float p : priors) PutFloat32(bytes, p);
    return bytes;
}

void WritePriorFile(const std::string& path, const std::vector<float>& priors) {
    WriteFileText(path, EncodePriors(priors));
}
