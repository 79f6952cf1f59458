// The run driver's program-wide objects. They are constructed, in the order
// of their definitions in program.cpp, before the entry runs; the system
// services start after them, so that the completion report at exit is
// written before they are destroyed in reverse order.
#pragma once

#include "buffers/covmgr.h"
#include "buffers/eigenmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/rotatedmgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/parameters.h"
#include "driver/run_inputs.h"
#include "driver/vector_files.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "stanza/phones.h"
#include "system/fiomgr.h"

// The argument list read from "train.dat"; element 0 is "train.exe".
struct ArgumentList {
    int count = 0;
    char** texts = nullptr;
};
extern ArgumentList Arguments;

extern SetMgr VectorSet;             // "Vectors": one rotated-vector file per sentence
extern SetMgr MeanSet;               // "Means": one output means file per phone
extern SetMgr CovarSet;              // "Covars": one output covariance file per phone
extern FioMgr VectorFile;            // the sentence vector file that is currently open
extern VectorFiles KeptVectorFiles;  // the vector files kept open for the run
extern ProMgr Prototypes;            // prototype means of the current phone
extern CovMgr ClusterCovars;         // covariances for labelling with the clustering metric
extern CovMgr OutputCovars;          // covariances re-estimated for the output metric
extern DstMgrG Labeler;              // labelling, binning and re-estimation of the prototypes
extern LblMgr Labels;                // one label per vector of the current phone
extern RotatedMgr Rotated;           // reads, splices and rotates the frames of a sentence
extern SetMgr CleanSntSet;           // "CleanSnts": sentence of every clean frame, per phone
extern SetMgr CleanFrmSet;           // "CleanFrms": frame number of every clean frame
extern SetMgr UncleanSntSet;         // "UncleanSnts": sentence of every unclean frame
extern SetMgr UncleanFrmSet;         // "UncleanFrms": frame number of every unclean frame
extern EigenMgr FirstRotation;       // rotation matrix of option -e
extern IndexEigMgr SecondRotation;   // rotation matrix of option -r
extern SetMgr AlignmentSet;          // "Alignments": distid of every clean frame, per phone
extern SeqMgr AlignSeq;              // the current phone's lists
extern SeqMgr CleanSntSeq;
extern SeqMgr CleanFrmSeq;
extern SeqMgr UncleanSntSeq;
extern SeqMgr UncleanFrmSeq;
extern VecMgr Vectors;         // the current phone's vectors, clean ones first
extern PhoneInventory Phones;  // the phones of the phone stanza file (-f)

// The run parameters, filled by Get_Parameters.
extern RunParameters Parameters;
// The FLP map, priors, forest and Qx bins of the run, from the input
// preparation phases to Epilogue.
extern RunInputs Inputs;
