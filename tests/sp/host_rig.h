// A labeler with buffers of its own, linked as the run driver links them,
// working on an adapter described by a profile (sp_testing.h).
#pragma once

#include <string>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/dstmgrg.h"
#include "sp_testing.h"

struct RigShape {
    int32_t vectors = 8;     // vector slots
    int32_t prototypes = 2;  // prototype capacity
    int output = 1;          // output covariances: 0 none, 1 diagonal, 2 full
};

class HostRig {
  public:
    explicit HostRig(const std::string& profile, RigShape shape = {}, bool enter = false)
        : files(profile, enter) {
        vectors.CreateBuffer(50, shape.vectors, 1);
        protos.CreateBuffer(50, shape.prototypes);
        cluster.CreateBuffer(50, shape.prototypes, 0);
        labels.CreateBuffer(shape.vectors, 1);
        dst.AttachVectors(&vectors);
        dst.AttachPrototypes(&protos);
        dst.AttachLabels(&labels);
        if (shape.output != 0) {
            output.CreateBuffer(50, shape.prototypes, shape.output == 2 ? 1 : 0);
            dst.AttachOutputCovars(&output);
        }
        dst.AttachLabellingCovars(nullptr);
        dst.CreateBins();
    }

    // Every band of vector v set to value.
    void Fill(int32_t v, int16_t value) {
        for (int b = 0; b < 50; ++b) vectors.row(v)[b] = value;
    }
    // Every band of prototype i set to value.
    void FillProto(int32_t i, int16_t value) {
        for (int b = 0; b < 50; ++b) protos.row(i)[b] = value;
    }

    AdapterFiles files;
    VecMgr vectors;
    ProMgr protos;
    CovMgr cluster;
    CovMgr output;
    LblMgr labels;
    DstMgrG dst;
};
