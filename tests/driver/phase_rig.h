// The run's phases on local objects, over a tiny corpus in a fresh working
// folder: the corpus is written, its train.dat options are read as a run
// reads them (Get_Parameters), and the input preparation runs on a buffer set
// of the rig's own. Trace levels and the training log are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "argument_vector.h"
#include "buffers/covmgr.h"
#include "buffers/eigenmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/input_preparation.h"
#include "driver/parameters.h"
#include "driver/phases.h"
#include "driver/phone_state.h"
#include "driver/program.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "stanza/phones.h"
#include "system/fiomgr.h"
#include "system/logfile.h"
#include "system/trace.h"
#include "tempdir.h"
#include "tiny_corpus.h"

class PhaseRig {
  public:
    PhaseRig() : corpus(dir_.path()) {
        unsetenv("SPCH_RUN");
        for (TraceRecord* r : records_) saved_.push_back(*r);
    }
    ~PhaseRig() {
        inputs.Release(phone_count);
        for (size_t i = 0; i < records_.size(); ++i) *records_[i] = saved_[i];
        TrainingLogger().close();
    }
    PhaseRig(const PhaseRig&) = delete;
    PhaseRig& operator=(const PhaseRig&) = delete;

    // Writes the corpus (unless the test has) and runs Get_Parameters and
    // the input preparation.
    void Prepare(bool write = true) {
        if (write) corpus.Write();
        std::vector<std::string> lines;
        for (const auto& [key, value] : corpus.options) lines.push_back(key + value);
        lines.push_back("-s1-" + std::to_string(corpus.sentences()));
        ArgumentVector list(lines);
        testing::internal::CaptureStdout();
        Get_Parameters(list.argc(), list.argv());
        testing::internal::GetCapturedStdout();
        parameters = Parameters;
        phone_count = DefineFiles(parameters, phones, sets, inputs.sizes);
        CreateBuffers(parameters, inputs.sizes, buffers, first_rotation, second_rotation, inputs);
        InitializeLabeler(parameters, phone_count, buffers, inputs);
        ReadTrees(parameters, inputs);
    }
    // The whole pass over phone number.
    void Prune(int number) { Prune_Phone(run, buffers, number - 1); }
    std::vector<int16_t> Vector(int32_t i) const {
        return std::vector<int16_t>(vectors.row(i), vectors.row(i) + 50);
    }

  private:
    TempDir dir_{true};
    std::vector<TraceRecord*> records_{&PruneTrace,  &SetMgrTrace,  &VecMgrTrace,   &ProMgrTrace,
                                       &CovMgrTrace, &DstMgrGTrace, &EigenMgrTrace, &SysMgrTrace,
                                       &FioMgrTrace, &BitMgrTrace};
    std::vector<TraceRecord> saved_;

  public:
    TinyCorpus corpus;
    RunParameters parameters;
    int32_t phone_count = 0;
    PhoneInventory phones;
    SetMgr vector_set, clean_snt_set, clean_frm_set, unclean_snt_set, unclean_frm_set,
        alignment_set, mean_set, covar_set;
    FileSets sets{.vectors = vector_set,
                  .clean_snts = clean_snt_set,
                  .clean_frms = clean_frm_set,
                  .unclean_snts = unclean_snt_set,
                  .unclean_frms = unclean_frm_set,
                  .alignments = alignment_set,
                  .means = mean_set,
                  .covars = covar_set};
    FioMgr vector_file;
    VectorFiles vector_files;
    VecMgr vectors;
    LblMgr labels;
    ProMgr prototypes;
    CovMgr cluster_covars, output_covars;
    RotatedMgr rotated;
    SeqMgr align, clean_snts, clean_frms, unclean_snts, unclean_frms;
    EigenMgr first_rotation;
    IndexEigMgr second_rotation;
    RunInputs inputs;
    // Destroyed first: it must not outlive the buffers it is linked to.
    DstMgrG labeler;
    PhoneBuffers buffers{.vectors = vectors,
                         .labels = labels,
                         .prototypes = prototypes,
                         .cluster_covars = cluster_covars,
                         .output_covars = output_covars,
                         .labeler = labeler,
                         .rotated = rotated,
                         .vector_file = vector_file,
                         .vector_files = vector_files,
                         .align = align,
                         .clean_snts = clean_snts,
                         .clean_frms = clean_frms,
                         .unclean_snts = unclean_snts,
                         .unclean_frms = unclean_frms,
                         .bins = inputs.bins()};
    RunContext run{parameters, inputs, sets, first_rotation, second_rotation};
};
