/*
 * Clusters the vectors of one phone and hands over its means and covariances. Cluster_Phone first
 * completes the vector buffer through Read_Unclean_Frames, then repeats label, bin and update
 * until the share of moved vectors falls to the threshold, the iteration limit is reached or no
 * prototype is left. The labeler and the buffers are reused from phone to phone, so labels,
 * prototype count and labelling covariances are set anew at the start. The result is written at
 * once or left in the buffers when the phone asks to hold it.
 */
#include "driver/iterations.h"

#include <algorithm>
#include <cstdio>

#include "buffers/covmgr.h"
#include "buffers/eigenmgr.h"
#include "buffers/lblmgr.h"
#include "buffers/promgr.h"
#include "buffers/seqmgr.h"
#include "buffers/vecmgr.h"
#include "driver/frame_visits.h"
#include "driver/parameters.h"
#include "driver/phone_output.h"
#include "driver/phone_state.h"
#include "driver/report.h"
#include "driver/sentence_vectors.h"
#include "driver/unclean_ahead.h"
#include "filesets/setmgr.h"
#include "labeler/dstmgrg.h"
#include "system/dspmgr.h"
#include "system/logfile.h"
#include "system/trace.h"

// Walks the unclean frames in list order and asks at the start of each visit whether its vectors
// were already read ahead. The visit number u advances with every visit, including those skipped,
// because the read-ahead is recorded by that number.
void Read_Unclean_Frames(PhoneState& phone, bool rotate) {
    const int32_t count = phone.unclean_frames;
    if (count == 0) return;
    PhoneBuffers& buffers = phone.buffers;
    const UncleanAhead& ahead = phone.unclean_ahead;
    if (!ahead.lists) Read_Unclean_Lists(phone);
    SentenceVectors reader(phone.run.sets.vectors, buffers.vector_file, buffers.vector_files,
                           buffers.rotated);
    // Decided at the first frame of a visit and valid for all its frames, hence declared outside
    // the loop.
    bool read = false;
    for (int32_t j = 0, u = -1; j < count; ++j) {
        if (Starts_Visit(buffers.unclean_snts, j)) {
            read = ahead.read(++u);
            // The reader may still hold a sentence a later visit comes back to.
            if (read) {
                reader.Close();
            } else {
                reader.Select(buffers.unclean_snts.Element16(j));
            }
        }
        if (read) continue;
        // The target row follows from j alone, so frames skipped above keep their places. With 300
        // clean frames, j = 0 goes to row 300; if the first three frames were read ahead, the next
        // one still goes to row 303.
        if (rotate) {
            reader.Copy(buffers.unclean_snts, buffers.unclean_frms, j, count,
                        buffers.vectors.row(phone.clean_frames + j));
        } else {
            reader.Check(buffers.unclean_frms, j);
        }
    }
    reader.Close();
}

namespace {

void ReportFrames(const PhoneState& phone) {
    char line[160];
    std::snprintf(line, sizeof line, "%8s %3d........ %5ld frames - %d protos",
                  phone.run.sets.vectors.corpus(), phone.number(),
                  static_cast<long>(phone.total_frames), phone.prototypes);
    ReportLine(2, line);
}

// Console and log each go by their own trace level, 3 or more. The log is flushed after each
// iteration so that progress can be followed while the phone is still in work.
void ReportIteration(int32_t j, int32_t moves, double moved) {
    if (PruneTrace.Display >= 3) {
        char line[160];
        std::snprintf(line, sizeof line, "Iteration........... %2d  Moves: %5ld/%6.2f%%", j,
                      static_cast<long>(moves), moved);
        DspMgr_Show(5, line);
    }
    if (PruneTrace.Log >= 3) {
        Logfile& log = TrainingLogger();
        log.print("   Iteration %2d...  %5ld / %6.2f%%", j, static_cast<long>(moves), moved);
        log.flush();
    }
}

// Without an iteration the output covariances hold nothing of this phone:
// they take the prototypes' own inverse variances, factors and priors, a
// full row as the diagonal of otherwise zero entries.
void TakeClusterCovars(const CovMgr& from, CovMgr& to, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const float* source = from.row(k);
        float* row = to.row(k);
        if (to.full()) {
            std::fill(row, row + to.entries(), 0.0f);
            // A full row stores the lower triangle line by line, line j having j + 1 entries, so
            // the diagonal entry of line j sits at j * (j + 3) / 2: positions 0, 2, 5 and 9 for j
            // = 0 to 3.
            for (int32_t j = 0; j < to.bands(); ++j) row[j * (j + 3) / 2] = source[j];
        } else {
            std::copy(source, source + to.bands(), row);
        }
        to.factors()[k] = from.factors()[k];
        to.priors()[k] = from.priors()[k];
    }
}

}  // namespace

// Expects the clean vectors in rows 0 to clean_frames - 1 and the clustering covariances filled.
void Cluster_Phone(PhoneState& phone) {
    const RunParameters& parameters = phone.run.parameters;
    PhoneBuffers& buffers = phone.buffers;
    DstMgrG& labeler = buffers.labeler;
    CovMgr* output = parameters.output_metric != kEuclidean ? &buffers.output_covars : nullptr;
    const bool sp = parameters.use_sp;
    const int32_t cache = phone.run.inputs.sizes.phone_vectors();

    phone.total_frames = phone.clean_frames + phone.unclean_frames;
    const int32_t total = phone.total_frames;
    buffers.prototypes.set_in_use(phone.prototypes);
    // Must come before the vector count is set and the cache is loaded, since both cover the
    // unclean rows as well.
    Read_Unclean_Frames(phone, true);
    buffers.vectors.set_in_use(total);
    if (sp) labeler.LoadCache(total);
    ReportFrames(phone);
    // One iteration has no progress worth reporting.
    const bool report = parameters.iterations > 1;
    if (PruneTrace.Log >= 3 && report) TrainingLogger().section("Moves / Iteration");

    // Starts at 100 so that the first iteration runs for any threshold below 100. A threshold of
    // 100 or more, or an iteration limit of 0, skips the loop.
    double moved = 100.0;
    buffers.labels.ClearLabels();
    if (sp) labeler.ClearCache();
    // The previous phone's iterations left the output covariances attached, so the clustering ones
    // are put back. With the adapter, each such switch is followed by a new CreateCache.
    labeler.AttachLabellingCovars(&buffers.cluster_covars);
    if (sp) labeler.CreateCache(cache);
    // The vectors stay as they are through the iterations.
    const HeldVectors held(labeler);
    int32_t j = 0;
    while (j < parameters.iterations && static_cast<double>(parameters.percent_threshold) < moved) {
        labeler.ClearBins();
        if (sp) {
            // Repeated in every iteration because UpdateProtos has changed the prototypes since
            // the last download.
            labeler.DownloadProtos(phone.run.first_rotation.scale_factor(),
                                   phone.run.second_rotation.scale_factor());
            labeler.LabelCache(total);
            labeler.BinCache(total);
        } else {
            labeler.LabelVectors();
            labeler.BinVectors();
        }
        if (phone.run.inputs.has_priors()) {
            labeler.UpdateProtos(total, phone.prior);
        } else {
            labeler.UpdateProtos(0, 1.0f);
        }
        const int32_t moves = labeler.moves();
        // 25 moves among 1000 vectors give 2.5: a threshold of 3 stops the loop and a threshold of
        // 2 lets it go on. Equality stops it too.
        moved = static_cast<double>(static_cast<long double>(moves) * 100.0L / total);
        labeler.AttachLabellingCovars(output);
        if (sp) labeler.CreateCache(cache);
        ++j;
        if (report) ReportIteration(j, moves, moved);
        // Labelling needs a prototype: a phone that lost them all is done.
        if (buffers.prototypes.in_use() <= 0) break;
    }
    if (j == 0 && output != nullptr)
        TakeClusterCovars(buffers.cluster_covars, *output, buffers.prototypes.in_use());
    // The results stay in this phone's buffers, so the caller must write them before the buffers
    // take another phone.
    if (phone.hold_output) {
        phone.output_held = true;
        return;
    }
    Write_Phone_Output(phone.run.sets, phone.index, buffers.prototypes, output);
}
