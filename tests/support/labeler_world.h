// A labeler linked to buffers of its own, for tests and benchmarks: vectors
// and prototypes of the given bands, one label per vector slot, and
// covariance buffers made on demand. The labeler is declared last, so it is
// destroyed before the buffers it is linked to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

#include "buffers/covmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/vecmgr.h"
#include "labeler/dstmgrg.h"

class LabelerWorld {
    int32_t bands_;
    std::list<CovMgr> covars_;

  public:
    LabelerWorld(int32_t bands, int32_t proto_capacity, int32_t vector_capacity) : bands_(bands) {
        vectors.CreateBuffer(bands, vector_capacity);
        protos.CreateBuffer(bands, proto_capacity);
        labels.CreateBuffer(vector_capacity);
        dst.AttachVectors(&vectors);
        dst.AttachPrototypes(&protos);
        dst.AttachLabels(&labels);
    }

    // Appends a vector (its label stays as it is) and returns its row.
    int32_t AddVector(const std::vector<int16_t>& v) {
        const int32_t i = vectors.in_use();
        std::copy(v.begin(), v.end(), vectors.row(i));
        vectors.set_in_use(i + 1);
        return i;
    }
    // Appends a prototype mean and returns its row.
    int32_t AddProto(const std::vector<int16_t>& mean) {
        const int32_t k = protos.in_use();
        std::copy(mean.begin(), mean.end(), protos.row(k));
        protos.set_in_use(k + 1);
        return k;
    }
    // A covariance buffer of the prototype capacity, diagonal (full 0) or
    // full, owned by the world.
    CovMgr& NewCovars(int full) {
        CovMgr& covars = covars_.emplace_back();
        covars.CreateBuffer(bands_, protos.capacity(), full);
        return covars;
    }
    std::vector<int16_t> Labels() const {
        return std::vector<int16_t>(labels.labels(), labels.labels() + vectors.in_use());
    }
    std::vector<int16_t> Mean(int32_t k) const {
        return std::vector<int16_t>(protos.row(k), protos.row(k) + bands_);
    }

    VecMgr vectors;
    ProMgr protos;
    LblMgr labels;
    DstMgrG dst;
};
