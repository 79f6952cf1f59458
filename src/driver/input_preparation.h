// The input preparation phases, run once each between Get_Parameters and
// Prune_Trees: Define_Files defines the eight file sets and measures the
// input sets; Create_Buffers sizes every buffer from those measures and
// reads the rotations and the FLP map; Initialize_Labeler reads the priors
// and wires the labeler to its buffers; Read_Trees prepares d2leaf and the
// forest and opens the forest file.
//
// The phases work on the program-wide objects; the functions below them do
// the same on given ones.
#pragma once

#include <cstdint>

class CovMgr;
class EigenMgr;
class IndexEigMgr;
class PhoneInventory;
class ProMgr;
class RunInputs;
struct FileSets;
struct InputSizes;
struct PhoneBuffers;
struct RunParameters;

void Define_Files();
void Create_Buffers();
void Initialize_Labeler();
void Read_Trees();

// Loads the phone inventory, defines and measures the file sets and sets
// the sizes. Returns the number of phones.
int32_t DefineFiles(const RunParameters& parameters, PhoneInventory& phones, FileSets& sets,
                    InputSizes& sizes);
void CreateBuffers(const RunParameters& parameters, const InputSizes& sizes, PhoneBuffers& buffers,
                   EigenMgr& first_rotation, IndexEigMgr& second_rotation, RunInputs& inputs);
// May switch use_sp off when the adapter cannot be used.
void InitializeLabeler(RunParameters& parameters, int32_t phones, PhoneBuffers& buffers,
                       RunInputs& inputs);
// A further buffer set, for a worker: the buffers CreateBuffers makes, at the
// same capacities, reading through the worker's own vector file and rotating
// with the rotation already read.
void CreatePhoneBuffers(const RunParameters& parameters, const InputSizes& sizes,
                        PhoneBuffers& buffers, const IndexEigMgr& second_rotation);
// The message that refuses a clustering metric the run cannot start with
// (every one but diagonal), or none.
const char* ClusteringMetricProblem(int clustering_metric);
// The prototypes and the two covariance buffers of a buffer set, at their
// final capacities (a clustering metric other than diagonal ends the run).
void CreatePhoneModels(const RunParameters& parameters, ProMgr& prototypes, CovMgr& cluster_covars,
                       CovMgr& output_covars);
// Links the labeler to the buffers of its set: AttachLabeler, then the bins.
void WireLabeler(const RunParameters& parameters, PhoneBuffers& buffers);
void AttachLabeler(const RunParameters& parameters, PhoneBuffers& buffers);
void ReadTrees(const RunParameters& parameters, RunInputs& inputs);
