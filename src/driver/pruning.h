// The pruning of a phone's tree into its initial prototypes: leaves without
// vectors go, small sibling leaves merge (Merge_Small), small leaves beside a
// much larger subtree are cancelled (Cancel_Small), the cheapest sibling
// pairs merge until no more leaves remain than the cluster limit, singular
// statistics are repaired or the phone is thrown away, and every remaining
// leaf becomes a prototype: its rounded mean in the prototypes, its inverse
// variances, normalisation factor and prior in the clustering covariances.
//
// The steps work on a tree whose leaves hold Qx bins; each is a walk of the
// tree (trees/walks.h) that decides what happens at a node.
#pragma once

#include <cstdint>

class CovMgr;
class ProMgr;
class QxTreelite;
struct PhoneState;

// Removes every leaf that received no vector, so that its sibling takes the
// parent's place with its statistics intact. The root stays.
void Remove_Empty_Leaves(QxTreelite* root);
// Merges two sibling leaves when either holds fewer than minimum vectors.
void Merge_Small(QxTreelite* root, int32_t minimum);
// Deletes a leaf of fewer than minimum vectors whose sibling subtree holds
// at least 100 times as many; its vectors leave the statistics.
void Cancel_Small(QxTreelite* root, int32_t minimum);
// Turns the sums of every leaf into means and variances.
void Compute_Leaf_Moments(QxTreelite* root);
// Merges the sibling leaves of least distortion until at most maximum leaves
// remain; on equal costs the pair further right goes first. Returns the leaves left.
int32_t Merge_Cheapest(QxTreelite* root, int32_t maximum);
// False when some leaf is singular and the pooled statistics cannot repair it.
bool Repair_Leaves(QxTreelite* root);
// Makes prototype k of the k-th leaf, left to right: mean, inverse
// variances, normalisation factor and prior (vector share of the clean
// frames times the phone prior). Returns the number of prototypes.
int32_t Make_Prototypes(QxTreelite* root, int32_t clean_frames, float phone_prior,
                        ProMgr& prototypes, CovMgr& covars);

// The pruning of the phone's tree and its report; the tree stays, pruned.
void Prune_Leaves(PhoneState& phone);
// Prune_Leaves, then the release of the tree.
void Prune_Tree(PhoneState& phone);
