#!/usr/bin/python3
"""The peer of ramulex-speed's iteration figures: k-means by scikit-learn
(Elkan's algorithm, one thread) on data this script writes.

Usage: peer_kmeans.py DIR PROTOS [VECTORS BANDS SEED]

Writes DIR/vectors.bin (VECTORS rows of BANDS 16-bit integers, little
endian: clusters around PROTOS centres uniform in [-8000, 8000), normal
noise of deviation 1500, clamped to 16 bits) and DIR/start.bin (PROTOS of
those vectors, the starting prototypes), then times scikit-learn on them,
from that start, and prints one line:

    peer <median seconds per iteration> scikit-learn <version>, <n> iterations

An iteration's time is the difference between fits of n and n - 1
iterations from the start (n = 2 to 10, the fastest of five fits each), so
that the set-up of a fit is not counted. Without scikit-learn the data are
written all the same and the line reads "peer none scikit-learn is not
installed"; the exit status is 0 in both cases and 2 on wrong arguments.
"""
import os
import sys
import time

import warnings

import numpy as np

ITERATIONS = 10
REPEATS = 5


def write_data(directory, protos, vectors, bands, seed):
    rng = np.random.default_rng(seed)
    centres = rng.integers(-8000, 8000, size=(protos, bands))
    which = rng.integers(0, protos, size=vectors)
    noise = np.rint(rng.normal(0.0, 1500.0, size=(vectors, bands)))
    data = np.clip(centres[which] + noise, -32768, 32767).astype("<i2")
    start = data[rng.choice(vectors, size=protos, replace=False)]
    data.tofile(os.path.join(directory, "vectors.bin"))
    start.tofile(os.path.join(directory, "start.bin"))
    return data, start


def fit_seconds(kmeans_class, data, start, iterations):
    best = None
    for _ in range(REPEATS):
        kmeans = kmeans_class(n_clusters=len(start), init=start, n_init=1,
                              max_iter=iterations, tol=0.0, algorithm="elkan")
        began = time.perf_counter()
        kmeans.fit(data)
        seconds = time.perf_counter() - began
        best = seconds if best is None else min(best, seconds)
    return best, kmeans.n_iter_


def main(argv):
    if len(argv) not in (3, 6):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    directory, protos = argv[1], int(argv[2])
    vectors, bands, seed = (int(x) for x in argv[3:6]) if len(argv) == 6 else (40000, 50, 7)
    data, start = write_data(directory, protos, vectors, bands, seed)
    try:
        import sklearn
        from sklearn.cluster import KMeans
    except ImportError:
        print("peer none scikit-learn is not installed")
        return 0
    try:
        from threadpoolctl import threadpool_limits
        limits = threadpool_limits(limits=1)
    except ImportError:
        limits = None
    # An emptied cluster is no failure of the timing.
    warnings.filterwarnings("ignore")
    x = data.astype(np.float32)
    s = start.astype(np.float32)
    fits = [fit_seconds(KMeans, x, s, n) for n in range(1, ITERATIONS + 1)]
    steps = sorted(fits[n][0] - fits[n - 1][0] for n in range(1, ITERATIONS))
    median = steps[len(steps) // 2] if len(steps) % 2 else \
        (steps[len(steps) // 2 - 1] + steps[len(steps) // 2]) / 2
    print("peer %.6f scikit-learn %s, %d iterations" % (median, sklearn.__version__, fits[-1][1]))
    del limits
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
