/*
 * Cuts a phone's tree down to its final clusters and fills one prototype per remaining leaf.
 * Prune_Tree fixes the order: empty leaves go first, because later steps use every leaf's
 * statistics without a null check; the small-leaf steps then decide by vector counts; the sums
 * become moments; and the cheapest merges bring the tree down to the cluster limit. A singularity
 * check then chooses between making prototypes and marking the phone as not ok. Either way the
 * tree is deleted at the end.
 */
#include "driver/pruning.h"

#include <cstdio>

#include "buffers/covmgr.h"
#include "buffers/promgr.h"
#include "driver/parameters.h"
#include "driver/phone_state.h"
#include "driver/report.h"
#include "filesets/setmgr.h"
#include "labeler/prior.h"
#include "trees/qx.h"
#include "trees/walks.h"

namespace {

constexpr int32_t kDimension = 50;

// The cast is unchecked, so every node of a tree given to these functions must be a QxTreelite.
QxTreelite* Q(Treelite* n) {
    return static_cast<QxTreelite*>(n);
}

// A leaf's mean rounded half away from zero, at extended precision.
int16_t RoundedMean(double mean) {
    // The wider type matters just below a half: in double, 0.49999999999999994 + 0.5 rounds up to
    // 1, while an extended sum stays below 1 and truncates to 0. Halves move outwards, so 2.5
    // gives 3 and -2.5 gives -3.
    const long double m = mean;
    return static_cast<int16_t>(static_cast<int32_t>(m >= 0 ? m + 0.5L : m - 0.5L));
}

// The merge cost of a node whose children are both leaves, computed once.
double MergeCost(Treelite* node) {
    QxTreelite* n = Q(node);
    // The cost is kept in the node, so the repeated searches of Merge_Cheapest do not compute the
    // distortion again while the flag is set.
    if (!n->merge_cost_valid) {
        n->merge_cost = Q(n->left)->statistics->Distortion(*Q(n->right)->statistics);
        n->merge_cost_valid = 1;
    }
    return n->merge_cost;
}

void ReportCounts(const PhoneState& phone) {
    char line[160];
    std::snprintf(line, sizeof line, "%8s %3d........ %5ld vectors",
                  phone.run.sets.vectors.corpus(), phone.number(),
                  static_cast<long>(phone.clean_frames));
    ReportLine(2, line);
    std::snprintf(line, sizeof line,
                  "            ........ %5d initial clusters    -> %5d after small merged ->",
                  phone.counts.initial, phone.counts.merged);
    ReportLine(2, line);
    std::snprintf(line, sizeof line, "                     %5d after small deleted -> %5d final",
                  phone.counts.cancelled, phone.counts.final);
    ReportLine(2, line);
}

}  // namespace

void Remove_Empty_Leaves(QxTreelite* root) {
    const auto empty = [](Treelite* n) { return n->is_leaf() && Q(n)->statistics == nullptr; };
    // Children before parents: a parent left as an empty leaf goes at its own parent.
    Walk_Postorder(root, [&empty](Treelite* n) {
        if (!n->is_internal()) return;
        if (empty(n->left)) {
            Delete_Leaf(n->left);
        } else if (empty(n->right)) {
            Delete_Leaf(n->right);
        }
    });
}

void Merge_Small(QxTreelite* root, int32_t minimum) {
    // Children come before parents, so a pair merged into one leaf is tested again with its new
    // sibling one level up. With a minimum of 5, leaves of 2 and 9 vectors merge, while leaves of
    // 5 and 5 stay.
    Walk_Postorder(root, [minimum](Treelite* n) {
        if (!n->is_internal() || !n->left->is_leaf() || !n->right->is_leaf()) return;
        if (Q(n->left)->count < minimum || Q(n->right)->count < minimum) Delete_Leaf(n->left);
    });
}

// Runs after Merge_Small, which leaves no pair of sibling leaves with a small one among them;
// finding such a pair ends the run with code 7.
void Cancel_Small(QxTreelite* root, int32_t minimum) {
    Walk_Postorder(root, [minimum](Treelite* n) {
        if (!n->is_internal()) return;
        QxTreelite* l = Q(n->left);
        QxTreelite* r = Q(n->right);
        if (l->is_leaf() && r->is_leaf() && (l->count < minimum || r->count < minimum))
            SysMgr_Quit(7, "ERROR: Cancel_Small found something Merge_Small should catch");
        // The product is taken in 64 bits so that a large count cannot overflow. With a minimum of
        // 5, a leaf of 3 vectors goes when the other side holds 300, but stays at 299.
        if (l->is_leaf() && l->count < minimum && Sum_Counts(r) >= 100 * int64_t{l->count}) {
            Delete_Leaf(l);
            return;
        }
        if (r->is_leaf() && r->count < minimum && Sum_Counts(l) >= 100 * int64_t{r->count})
            Delete_Leaf(r);
    });
}

void Compute_Leaf_Moments(QxTreelite* root) {
    Walk_Leaves(root, [](Treelite* leaf) { Q(leaf)->statistics->Compute_Moments(); });
}

int32_t Merge_Cheapest(QxTreelite* root, int32_t maximum) {
    int32_t leaves = Count_Leaves(root);
    // A tree of more leaves than the limit (at least 1) has a pair of sibling leaves.
    while (leaves > maximum) {
        // Each pass removes exactly one leaf, so the count is kept by subtraction instead of
        // another walk; 40 leaves with a limit of 32 take 8 passes.
        Delete_Leaf(Find_Cheapest(root, MergeCost)->left);
        --leaves;
    }
    return leaves;
}

bool Repair_Leaves(QxTreelite* root) {
    int code = 0;
    Walk_Leaves(root, [&code](Treelite* leaf) {
        // The first nonzero code is kept, and the leaves after it are not checked, since one
        // singular leaf is enough to need the repair.
        if (code == 0) code = Q(leaf)->statistics->Check_Matrix();
    });
    if (code == 0) return true;
    Qx pooled;
    pooled.Allocate(kDimension, 1);
    return Repair_Singular(root, pooled) == 0;
}

// The prototypes and covariances need a row for every leaf; Prune_Tree bounds the leaves by
// max_clusters beforehand.
int32_t Make_Prototypes(QxTreelite* root, int32_t clean_frames, float phone_prior,
                        ProMgr& prototypes, CovMgr& covars) {
    int32_t k = 0;
    Walk_Leaves(root, [&](Treelite* node) {
        QxTreelite* leaf = Q(node);
        Qx& q = *leaf->statistics;
        int16_t* mean = prototypes.row(k);
        for (int32_t j = 0; j < kDimension; ++j) mean[j] = RoundedMean(q.first_moment()[j]);
        // The inversion must precede the reads of the log determinant and the second moments
        // below, because the covariance row is to hold inverse variances.
        const int rc = q.Invert_Matrix();
        if (rc != 0) QuitWith(7, "ERROR: Invert matrix returned %d", rc);
        const float log_determinant = static_cast<float>(q.log_determinant());
        const Weight weight =
            PriorWeight(static_cast<float>(leaf->count), static_cast<float>(clean_frames),
                        phone_prior, log_determinant);
        covars.priors()[k] = weight.prior;
        covars.factors()[k] = weight.factor;
        float* row = covars.row(k);
        for (int32_t j = 0; j < kDimension; ++j) row[j] = static_cast<float>(q.second_moment()[j]);
        ++k;
    });
    return k;
}

void Prune_Tree(PhoneState& phone) {
    const RunParameters& parameters = phone.run.parameters;
    QxTreelite* root = phone.root;
    phone.counts.initial = Count_Leaves(root);
    Remove_Empty_Leaves(root);
    Merge_Small(root, parameters.min_vectors);
    phone.counts.merged = Count_Leaves(root);
    Cancel_Small(root, parameters.min_vectors);
    phone.counts.cancelled = Count_Leaves(root);
    Compute_Leaf_Moments(root);
    phone.counts.final = Merge_Cheapest(root, parameters.max_clusters);

    if (!Repair_Leaves(root)) {
        char text[80];
        std::snprintf(text, sizeof text, "Distribution for phone %d is singular, thrown away",
                      phone.number());
        ReportLine(2, text);
        phone.ok = false;
    } else {
        phone.prototypes = Make_Prototypes(root, phone.clean_frames, phone.prior,
                                           phone.buffers.prototypes, phone.buffers.cluster_covars);
        ReportCounts(phone);
    }
    // The tree goes for a rejected phone too, and the root is cleared because it would otherwise
    // point into the deleted tree.
    phone.run.inputs.DeleteTree(phone.number());
    phone.root = nullptr;
}
