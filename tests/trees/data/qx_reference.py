#!/usr/bin/env python3
"""Writes qx_reference.inc: expected Qx results for realistic leaves.

The values are computed with exact rational arithmetic, rounded the way the
statistics code rounds: every intermediate to a 64-bit significand (the
run's extended precision), every stored value on to a double. The vectors
come from the small generator that qx_reference_test.cpp repeats.

Usage: python3 qx_reference.py > qx_reference.inc
"""
from decimal import Decimal, getcontext
from fractions import Fraction

DIMENSION = 50
LEAVES = [(20240611, 4), (7, 57), (4093, 400)]  # (seed, vectors)


class Generator:
    """32-bit linear congruential generator; values are bits 8 to 31."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return self.state >> 8

    def uniform(self, k):
        return self.next() % k


def leaf_vectors(seed, count):
    """Per component a mean in -12000..12000 and a spread in 10..8000;
    values are the mean plus a sum of four uniforms scaled to the spread."""
    g = Generator(seed)
    means = []
    spreads = []
    for _ in range(DIMENSION):
        means.append(g.uniform(24001) - 12000)
        spreads.append(10 + g.uniform(7991))
    vectors = []
    for _ in range(count):
        v = []
        for i in range(DIMENSION):
            s4 = sum(g.uniform(2001) for _ in range(4))
            v.append(means[i] - spreads[i] + spreads[i] * s4 // 4000)
        vectors.append(v)
    return vectors


def round_to(x, bits):
    """x rounded to the nearest value with a significand of bits bits (ties to even)."""
    x = Fraction(x)
    if x == 0:
        return x
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    # Make 2^(bits-1) <= a / 2^e' < 2^bits.
    e -= bits - 1
    while a / Fraction(2) ** e >= 2 ** bits:
        e += 1
    while a / Fraction(2) ** e < 2 ** (bits - 1):
        e -= 1
    scaled = a / Fraction(2) ** e
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and m % 2 == 1):
        m += 1
    return sign * m * Fraction(2) ** e


def X(x):  # one extended-precision operation
    return round_to(x, 64)


def D(x):  # a value stored as a double
    return round_to(x, 53)


def ln(x):
    getcontext().prec = 60
    d = Decimal(x.numerator) / Decimal(x.denominator)
    return Fraction(d.ln())


class Stats:
    """A Qx in the moments state: count, means, variances, sums."""

    def __init__(self, count, mean, variance, total):
        self.count, self.mean, self.variance, self.sum = count, mean, variance, total


def compute_moments(vectors):
    n = Fraction(len(vectors))
    mean, variance, total = [], [], []
    for i in range(DIMENSION):
        s = Fraction(sum(v[i] for v in vectors))
        q = Fraction(sum(v[i] * v[i] for v in vectors))
        m = D(X(s / n))
        mean.append(m)
        variance.append(D(X(X(q / n) - X(m * m))))
        total.append(s)
    return Stats(len(vectors), mean, variance, total)


def add(a, b):
    n = Fraction(a.count + b.count)
    na, nb = Fraction(a.count), Fraction(b.count)
    mean, variance, total = [], [], []
    for i in range(DIMENSION):
        ma, va, mb, vb = a.mean[i], a.variance[i], b.mean[i], b.variance[i]
        s = D(X(a.sum[i] + b.sum[i]))
        left = X(X(nb * X(X(mb * mb) + vb)) + X(na * X(X(ma * ma) + va)))
        v = X(X(left - X(X(s * s) / n)) / n)
        variance.append(D(v))
        mean.append(D(X(s / n)))
        total.append(s)
    return Stats(a.count + b.count, mean, variance, total)


def distortion(a, b):
    na, nb = Fraction(a.count), Fraction(b.count)
    d = Fraction(0)
    for i in range(DIMENSION):
        ma, mb = a.mean[i], b.mean[i]
        s = X(a.sum[i] + b.sum[i])
        term = X(X(X(X(na * ma) * ma) + X(X(nb * mb) * mb)) - X(X(s * s) / X(na + nb)))
        d = D(X(d + term))
    return d


def invert(a):
    """Inverse variances and the log determinant. The product is folded
    into a sum of logarithms whenever it passes 1e250 (extended)."""
    bound = X(Fraction(10) ** 250)
    product, logs = Fraction(1), Fraction(0)
    inverse = []
    for v in a.variance:
        product = X(product * v)
        inverse.append(D(X(1 / v)))
        if product > bound:
            logs = X(logs + X(ln(product)))
            product = Fraction(1)
    logs = X(logs + X(ln(product)))
    return inverse, D(logs)


def hexd(x):
    return float(x).hex()


def array(name, values):
    body = ",\n".join("    " + ", ".join(hexd(v) for v in values[k:k + 3])
                      for k in range(0, len(values), 3))
    return f"constexpr double {name}[{len(values)}] = {{\n{body},\n}};\n"


def main():
    leaves = [compute_moments(leaf_vectors(seed, count)) for seed, count in LEAVES]
    a, b, c = leaves
    ab = add(a, b)
    abc = add(ab, c)
    ca = add(c, a)
    inverse_a, logdet_a = invert(a)
    inverse_abc, logdet_abc = invert(abc)

    out = ["// Generated by qx_reference.py from the leaves it describes; do not edit.\n"]
    out.append("constexpr uint32_t kQxSeeds[3] = {%s};\n" % ", ".join(str(s) for s, _ in LEAVES))
    out.append("constexpr int kQxSizes[3] = {%s};\n" % ", ".join(str(n) for _, n in LEAVES))
    for name, leaf in zip("ABC", leaves):
        out.append(array(f"kQxSum{name}", leaf.sum))
        out.append(array(f"kQxMean{name}", leaf.mean))
        out.append(array(f"kQxVariance{name}", leaf.variance))
    for name, merged in (("ABC", abc), ("CA", ca)):
        out.append(array(f"kQxMean{name}", merged.mean))
        out.append(array(f"kQxVariance{name}", merged.variance))
        out.append(array(f"kQxSum{name}", merged.sum))
    # Distortion(x, y) for the pairs of leaves (0 A, 1 B, 2 C, 3 the merge A + B).
    pairs = [(0, 1), (1, 0), (0, 2), (2, 0), (1, 2), (2, 1), (3, 2)]
    sets = [a, b, c, ab]
    out.append("constexpr int kQxDistortionPairs[%d][2] = {%s};\n" %
               (len(pairs), ", ".join("{%d, %d}" % p for p in pairs)))
    out.append(array("kQxDistortions", [distortion(sets[x], sets[y]) for x, y in pairs]))
    out.append(array("kQxInverseA", inverse_a))
    out.append(f"constexpr double kQxLogDetA = {hexd(logdet_a)};\n")
    out.append(array("kQxInverseABC", inverse_abc))
    out.append(f"constexpr double kQxLogDetABC = {hexd(logdet_abc)};\n")
    print("".join(out), end="")


if __name__ == "__main__":
    main()
