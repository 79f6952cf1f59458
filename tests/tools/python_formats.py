"""Drives tools/ramulex_formats.py for the tests of python_formats_test.cpp.

    python_formats.py samples DIR   writes fixed sample data, one file per writer
    python_formats.py corpus DIR    writes a small run folder with planted clusters
    python_formats.py check DIR     reads the run's outputs and checks that every
                                    phone's prototypes found its planted clusters
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import ramulex_formats as rf  # noqa: E402

# The run folder of "corpus".
PHONES = ["aa", "iy", "sh"]
LEAVES = 3  # per phone; phone p owns distids 3(p-1)+1 .. 3p
SENTENCES = 12
FIRST_SENTENCE = 5  # -s 5-16: files corp.005 .. corp.016
FRAMES = 160
BANDS = 54  # bands 50 to 53 hold noise the rotation never reads
SPREAD = 60.0
CORPUS = "corp"
PRIORS = [0.5, 0.3, 0.2]


def samples(out):
    """The data of the byte comparison; python_formats_test.cpp encodes the
    same values with the C++ writers."""
    j = lambda name: os.path.join(out, name)  # noqa: E731
    rf.write_vectors(j("vectors"), [[1, -2, 300], [-32768, 32767, 0]])
    rf.write_sequence(j("alignment"), [1, 2, 65535])
    rf.write_sequence(j("frames"), [-1, 0, 7], signed=True)
    rf.write_alignment(j("alignment2"), [3, 3, 4])
    rf.write_sentence_list(j("sentences"), [0, 0, 2])
    rf.write_frame_list(j("framelist"), [17, 18, 32767])
    rf.write_flp_map(j("flpmap"), [1, 1, 2])
    rf.write_flp_map(j("flpmap3"), [[2, 5, 6], [258, 0, 65535]])
    rf.write_priors(j("priors"), [0.5, 0.25, 0.1])
    rf.write_forest(j("forest"), {1: (1, (2, 3)), 3: 4}, slots=4)
    e, idx = rf.centre_frame_rotation()
    rf.write_second_rotation(j("rot2"), e, idx)
    rf.write_first_rotation(j("rot1"), [[1, 0, 0], [0, 2, 0], [0, 0, -3]])
    rf.write_phone_stanzas(j("phones"), ["aa", "bb"])
    rf.write_train_dat(j("train"), [("c", "corp"), ("1", "speaker.stz"), ("x", 3)])
    # The readers of the inputs give back what was written.
    assert rf.read_vectors(j("vectors"), 3).tolist() == [[1, -2, 300], [-32768, 32767, 0]]
    assert rf.read_sequence(j("alignment")).tolist() == [1, 2, 65535]
    assert rf.read_sequence(j("frames"), signed=True).tolist() == [-1, 0, 7]


def corpus(out):
    rng = np.random.default_rng(7)
    distids = len(PHONES) * LEAVES
    # Centres of the planted clusters, in the file's units, well apart.
    centres = rng.uniform(-3000, 3000, size=(distids, rf.ROTATED_DIMENSION))
    phone_of = np.repeat(np.arange(1, len(PHONES) + 1), LEAVES)

    lists = {p: {k: [] for k in ("align", "csnt", "cfrm", "usnt", "ufrm")} for p in phone_of}
    os.makedirs(os.path.join(out, "vec"))
    for s in range(SENTENCES):
        frames = np.zeros((FRAMES, BANDS))
        f = 0
        while f < FRAMES:
            d = int(rng.integers(1, distids + 1))
            length = min(int(rng.integers(5, 11)), FRAMES - f)
            for g in range(f, f + length):
                frames[g, :50] = centres[d - 1] + rng.normal(0, SPREAD, rf.ROTATED_DIMENSION)
                frames[g, 50:] = rng.normal(0, SPREAD, BANDS - 50)
                p = lists[phone_of[d - 1]]
                if rng.random() < 0.1:
                    p["usnt"].append(s)
                    p["ufrm"].append(g)
                else:
                    p["align"].append(d)
                    p["csnt"].append(s)
                    p["cfrm"].append(g)
            f += length
        name = rf.member_name("vec", CORPUS, FIRST_SENTENCE + s)
        rf.write_vectors(os.path.join(out, name), np.round(frames))

    folders = {"align": "ali", "csnt": "csnt", "cfrm": "cfrm", "usnt": "usnt", "ufrm": "ufrm"}
    for folder in list(folders.values()) + ["means", "covars", "logfiles"]:
        os.makedirs(os.path.join(out, folder), exist_ok=True)
    writers = {"align": rf.write_alignment, "csnt": rf.write_sentence_list,
               "cfrm": rf.write_frame_list, "usnt": rf.write_sentence_list,
               "ufrm": rf.write_frame_list}
    for p, kinds in lists.items():
        for kind, values in kinds.items():
            name = rf.member_name(folders[kind], CORPUS, int(p))
            writers[kind](os.path.join(out, name), values)

    rf.write_phone_stanzas(os.path.join(out, "phones.stz"), PHONES)
    rf.write_flp_map(os.path.join(out, "map.bin"), phone_of)
    rf.write_priors(os.path.join(out, "priors.bin"), PRIORS)
    trees = {p: rf.balanced_tree(range(LEAVES * (p - 1) + 1, LEAVES * p + 1)) for p in (1, 2, 3)}
    rf.write_forest(os.path.join(out, "trees.bin"), trees)
    e, idx = rf.centre_frame_rotation()
    rf.write_second_rotation(os.path.join(out, "rot2.bin"), e, idx)
    rf.write_first_rotation(os.path.join(out, "rot1.bin"), 1000 * np.eye(BANDS))
    # The speaker stanza file supplies -v; train.dat gives the rest.
    rf.write_stanza_file(os.path.join(out, "speaker.stz"), {"Speaker": {"Rotated Vector Path": "vec"}})
    rf.write_train_dat(
        os.path.join(out, "train.dat"),
        [("n", "pyrun"), ("c", CORPUS), ("1", "speaker.stz"), ("a", "ali"), ("m", "map.bin"),
         ("f", "phones.stz"), ("t", "trees.bin"), ("k", "means"), ("g", "covars"),
         ("x", LEAVES), ("y", 5), ("i", "priors.bin"),
         ("s", f"{FIRST_SENTENCE}-{FIRST_SENTENCE + SENTENCES - 1}"),
         ("p", "csnt"), ("o", "cfrm"), ("b", BANDS), ("r", "rot2.bin"), ("M", "D-D"),
         ("I", 6), ("T", 0), ("e", "rot1.bin"), ("P", "usnt"), ("E", "ufrm")])
    np.save(os.path.join(out, "centres.npy"), centres)


def check(out, full=False):
    """Every phone has LEAVES prototypes, each within a few spreads' noise of
    0.9 times a planted centre of its own phone (the centre-frame rotation
    scales by 0.9), its priors add up to the phone's prior, and its inverse
    variances fit the planted spread (for a full covariance file: the
    variances of each covariance, whose inverse must be symmetric and
    positive definite)."""
    centres = np.load(os.path.join(out, "centres.npy"))
    failures = []
    for p in range(1, len(PHONES) + 1):
        means = rf.read_means(os.path.join(out, rf.member_name("means", CORPUS, p)))
        rows, factors, priors = rf.read_covars(
            os.path.join(out, rf.member_name("covars", CORPUS, p)), len(means), full=full)
        if full:
            inverses = [rf.inverse_covariance(r) for r in rows]
            if not all(np.allclose(m, m.T) and np.all(np.linalg.eigvalsh(m) > 0) for m in inverses):
                failures.append(f"phone {p}: an inverse covariance is not symmetric positive definite")
            # The inverse of the variances on the diagonal of each covariance.
            rows = np.array([1.0 / np.diag(np.linalg.inv(m)) for m in inverses])
        planted = 0.9 * centres[LEAVES * (p - 1): LEAVES * p]
        if len(means) != LEAVES:
            failures.append(f"phone {p}: {len(means)} prototypes, {LEAVES} planted")
            continue
        distance = np.linalg.norm(means[:, None, :] - planted[None, :, :], axis=2)
        nearest = distance.min(axis=0)
        if nearest.max() > 100 or len(set(distance.argmin(axis=0))) != LEAVES:
            failures.append(f"phone {p}: planted clusters found at distances {nearest}")
        if abs(float(priors.sum()) - PRIORS[p - 1]) > 1e-4:
            failures.append(f"phone {p}: priors add up to {priors.sum()}, not {PRIORS[p - 1]}")
        # Inverse variances of noise with SPREAD x 0.9 in rotated units.
        expected = 1.0 / (0.9 * SPREAD) ** 2
        if not np.all((rows > expected / 2) & (rows < expected * 2)) or not np.all(np.isfinite(factors)):
            failures.append(f"phone {p}: inverse variances {rows.min()} to {rows.max()}")
    for f in failures:
        print(f)
    print(f"checked {len(PHONES)} phones: {'FAILED' if failures else 'all planted clusters found'}")
    return 1 if failures else 0


if __name__ == "__main__":
    command, folder = sys.argv[1], sys.argv[2]
    if command == "samples":
        samples(folder)
    elif command == "corpus":
        corpus(folder)
    elif command == "check":
        sys.exit(check(folder, full=sys.argv[3:] == ["full"]))
    else:
        sys.exit(f"unknown command {command}")
