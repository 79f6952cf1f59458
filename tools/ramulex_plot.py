#!/usr/bin/python3
"""Pictures of a finished Ramulex run, each written as a PNG.

  ramulex_plot.py phone RUNDIR N [--components I J]
      phone N's rotated training vectors on two components, with its
      prototypes and their covariance ellipses (one and two standard
      deviations); by default the two components along which the prototypes
      lie furthest apart
  ramulex_plot.py means RUNDIR
      a heat map of every phone's prototype means, one row per prototype
  ramulex_plot.py tree RUNDIR N
      phone N's tree with its leaves' frames, kept and merged leaves marked;
      drawn by Graphviz when dot is installed, else by Matplotlib

Every file is read through ramulex-dump (the program's own readers and, for
the vectors and the tree, its own rotation and pruning code); the run folder's
train.dat names the files. Needs Python 3 with NumPy and Matplotlib.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Ellipse, Patch  # noqa: E402

BANDS = 50
KEPT = "#9be39b"
MERGED = "#f5c26b"
OTHER = "#dddddd"


class PlotError(Exception):
    pass


def find_dump(given):
    """ramulex-dump: the one given, the one on PATH, or build/ramulex-dump."""
    if given:
        return given
    on_path = shutil.which("ramulex-dump")
    if on_path:
        return on_path
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                        "ramulex-dump")


def dump(tool, *args):
    """The text ramulex-dump writes; its one-line reason when it fails."""
    try:
        done = subprocess.run([tool, *args], capture_output=True, text=True)
    except OSError as e:
        raise PlotError(f"cannot run {tool}: {e.strerror}")
    if done.returncode != 0:
        raise PlotError(done.stderr.strip() or f"{tool} ended with {done.returncode}")
    return done.stdout


def run_options(tool, rundir):
    """The run's option values by key ("-k": "means")."""
    options = {}
    for line in dump(tool, os.path.join(rundir, "train.dat")).splitlines():
        if not line.startswith("-") or ": " not in line:
            continue
        key = line.split(" ", 1)[0]
        value = line.split(": ", 1)[1].rpartition(" (")[0]
        options[key] = value
    return options


def member(rundir, options, key, phone):
    return os.path.join(rundir, options[key], f"{options['-c'][:8]}.{phone:03d}")


def numbers(text):
    return [float(v) for v in text.replace(",", " ").split()]


def read_means(tool, path):
    rows = [numbers(line.split(":", 1)[1])
            for line in dump(tool, path).splitlines() if line.startswith("prototype ")]
    return np.array(rows).reshape(-1, BANDS)


def read_covariances(tool, path):
    """One covariance matrix per prototype (the file holds their inverses)."""
    inverses = []
    full = None
    for line in dump(tool, path).splitlines():
        if line.startswith("prototype "):
            inverses.append([])
        elif line.startswith("  row"):
            full = not line.startswith("  row:")
            inverses[-1].extend(numbers(line.split(":", 1)[1]))
    covariances = []
    for values in inverses:
        if not full:
            covariances.append(np.diag(1.0 / np.array(values)))
            continue
        m = np.zeros((BANDS, BANDS))
        m[np.tril_indices(BANDS)] = values
        m[np.tril_indices(BANDS, -1)] /= 2  # the file doubles the off-diagonal values
        m = np.tril(m) + np.tril(m, -1).T
        covariances.append(np.linalg.inv(m))
    return covariances


def figure(size):
    width, height = size
    fig = plt.figure(figsize=(width / 100, height / 100), dpi=100)
    return fig


def save(fig, path):
    fig.savefig(path, dpi=100)
    plt.close(fig)
    print(f"wrote {path}")


def ellipse(mean, cov, sds, **style):
    values, vectors = np.linalg.eigh(cov)
    values = np.maximum(values, 0)
    angle = np.degrees(np.arctan2(vectors[1, 1], vectors[0, 1]))
    return Ellipse(mean, 2 * sds * np.sqrt(values[1]), 2 * sds * np.sqrt(values[0]),
                   angle=angle, fill=False, **style)


def plot_phone(args, tool):
    options = run_options(tool, args.rundir)
    with tempfile.TemporaryDirectory() as tmp:
        npy = os.path.join(tmp, "vectors.npy")
        said = dump(tool, args.rundir, "--rotated", str(args.phone), "--out", npy)
        vectors = np.load(npy)
    clean = int(re.search(r"\((\d+) clean", said).group(1))
    means_path = member(args.rundir, options, "-k", args.phone)
    if not os.path.exists(means_path):
        raise PlotError(f"{means_path}: phone {args.phone} has no means file")
    means = read_means(tool, means_path)
    covariances = []
    if options.get("-M", "D-D")[2:] in ("D", "G"):
        covariances = read_covariances(tool, member(args.rundir, options, "-g", args.phone))
    if args.components:
        i, j = args.components
    else:
        spread = means.std(axis=0) if len(means) > 1 else vectors.std(axis=0)
        i, j = sorted(int(c) for c in np.argsort(spread)[-2:][::-1])
    for c in (i, j):
        if not 0 <= c < BANDS:
            raise PlotError(f"component {c} is not one of 0 to {BANDS - 1}")

    fig = figure(args.size)
    ax = fig.add_subplot(1, 1, 1)
    ax.scatter(vectors[:clean, i], vectors[:clean, j], s=3, alpha=0.35, color="#4c72b0",
               linewidths=0, label=f"clean frames ({clean})")
    if len(vectors) > clean:
        ax.scatter(vectors[clean:, i], vectors[clean:, j], s=3, alpha=0.35, color="#999999",
                   linewidths=0, label=f"unclean frames ({len(vectors) - clean})")
    for k, cov in enumerate(covariances):
        sub = cov[np.ix_([i, j], [i, j])]
        for sds, style in ((1, "-"), (2, "--")):
            ax.add_patch(ellipse(means[k, [i, j]], sub, sds, color="#c44e52", linestyle=style,
                                 linewidth=1.2))
    ax.scatter(means[:, i], means[:, j], marker="x", s=60, color="black", linewidths=2,
               label=f"prototypes ({len(means)})", zorder=3)
    ax.set_xlabel(f"component {i}")
    ax.set_ylabel(f"component {j}")
    title = f"Phone {args.phone}: rotated vectors and prototypes"
    if covariances:
        title += ", 1 and 2 s.d."
    ax.set_title(title)
    legend = ax.legend(loc="upper right", fontsize=9)
    handles = getattr(legend, "legend_handles", None) or legend.legendHandles
    for h in handles[:-1]:  # the frames' dots, drawn larger than in the plot
        h.set_sizes([20])
        h.set_alpha(0.8)
    fig.tight_layout()
    save(fig, args.out or f"phone{args.phone}.png")


def plot_means(args, tool):
    options = run_options(tool, args.rundir)
    phones = int(re.search(r": (\d+) phones", dump(tool, "--summary", "--kind", "phones",
                                                     os.path.join(args.rundir,
                                                                  options["-f"]))).group(1))
    blocks = []
    for p in range(1, phones + 1):
        path = member(args.rundir, options, "-k", p)
        if os.path.exists(path):
            blocks.append((p, read_means(tool, path)))
    if not blocks:
        raise PlotError(f"{args.rundir}: no phone has a means file")
    rows = np.vstack([m for _, m in blocks])
    limit = np.abs(rows).max() or 1
    fig = figure(args.size)
    ax = fig.add_subplot(1, 1, 1)
    image = ax.imshow(rows, aspect="auto", cmap="RdBu_r", vmin=-limit, vmax=limit,
                      interpolation="nearest")
    starts = np.cumsum([0] + [len(m) for _, m in blocks])
    for s in starts[1:-1]:
        ax.axhline(s - 0.5, color="black", linewidth=0.8)
    ax.set_yticks([(a + b - 1) / 2 for a, b in zip(starts[:-1], starts[1:])])
    ax.set_yticklabels([f"phone {p}" for p, _ in blocks])
    ax.set_xlabel("component")
    ax.set_title(f"Prototype means of {len(blocks)} phones ({len(rows)} prototypes)")
    fig.colorbar(image, ax=ax, label="mean (fixed point)")
    fig.tight_layout()
    save(fig, args.out or "means.png")


def parse_dot(text):
    """Nodes (label, fill colour) and edges of the tree ramulex-dump draws."""
    nodes, edges = {}, []
    for line in text.splitlines():
        edge = re.match(r"\s*(n\d+) -> (n\d+);", line)
        if edge:
            edges.append(edge.groups())
            continue
        node = re.match(r'\s*(n\d+) \[label="(.*?)"(.*)\];', line)
        if node:
            colour = re.search(r'fillcolor="(#[0-9a-f]+)"', node.group(3))
            nodes[node.group(1)] = (node.group(2).replace("\\n", "\n"),
                                    colour.group(1) if colour else None)
    return nodes, edges


def draw_tree(ax, nodes, edges):
    """The tree in layers: leaves side by side, a parent above the middle of its children."""
    children = {}
    for a, b in edges:
        children.setdefault(a, []).append(b)
    root = next(n for n in nodes if all(b != n for _, b in edges))
    place, leaves = {}, [0]

    def lay(n, depth):
        kids = children.get(n, [])
        if not kids:
            place[n] = (leaves[0], -depth)
            leaves[0] += 1
        else:
            for k in kids:
                lay(k, depth + 1)
            place[n] = (sum(place[k][0] for k in kids) / len(kids), -depth)

    lay(root, 0)
    for a, b in edges:
        ax.plot([place[a][0], place[b][0]], [place[a][1], place[b][1]], color="#555555",
                linewidth=1, zorder=1)
    for n, (label, colour) in nodes.items():
        x, y = place[n]
        if children.get(n):
            ax.plot([x], [y], "o", color="#555555", markersize=4, zorder=2)
        else:
            ax.text(x, y, label, ha="center", va="top", fontsize=8, zorder=3,
                    bbox=dict(boxstyle="round", facecolor=colour or "white", edgecolor="#555555"))
    ax.set_xlim(-1, leaves[0])
    ax.set_ylim(min(y for _, y in place.values()) - 1.5, 0.5)


def plot_tree(args, tool):
    options = run_options(tool, args.rundir)
    text = dump(tool, os.path.join(args.rundir, options["-t"]), "--phone", str(args.phone),
                "--dot")
    fig = figure(args.size)
    ax = fig.add_subplot(1, 1, 1)
    ax.axis("off")
    dot = shutil.which("dot")
    if dot:
        done = subprocess.run([dot, "-Tpng", "-Gdpi=100"], input=text.encode(),
                              capture_output=True)
        if done.returncode != 0:
            raise PlotError(f"dot: {done.stderr.decode().strip()}")
        with tempfile.NamedTemporaryFile(suffix=".png") as png:
            png.write(done.stdout)
            png.flush()
            ax.imshow(plt.imread(png.name))
    else:
        draw_tree(ax, *parse_dot(text))
    ax.set_title(f"Phone {args.phone}: tree leaves with their clean frames"
                 + ("" if dot else " (Graphviz not installed)"))
    ax.legend(handles=[Patch(facecolor=KEPT, edgecolor="#555555", label="kept: its own prototype"),
                       Patch(facecolor=MERGED, edgecolor="#555555", label="merged"),
                       Patch(facecolor=OTHER, edgecolor="#555555",
                             label="empty or thrown away")],
              loc="lower center", ncol=3, fontsize=9, frameon=False,
              bbox_to_anchor=(0.5, -0.06))
    fig.tight_layout()
    save(fig, args.out or f"tree{args.phone}.png")


def size(text):
    m = re.fullmatch(r"(\d+)x(\d+)", text)
    if not m or int(m.group(1)) < 100 or int(m.group(2)) < 100:
        raise argparse.ArgumentTypeError("a size such as 1000x750, each at least 100")
    return int(m.group(1)), int(m.group(2))


def main(argv):
    parser = argparse.ArgumentParser(prog="ramulex_plot.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dump", help="the ramulex-dump to use (default: on PATH, else "
                        "build/ramulex-dump beside this script's folder)")
    parser.add_argument("--size", type=size, default=(1000, 750),
                        help="the picture's width x height in pixels (1000x750)")
    parser.add_argument("-o", "--out", help="the PNG file (phoneN.png, means.png, treeN.png)")
    sub = parser.add_subparsers(dest="picture", required=True)
    phone = sub.add_parser("phone", help="a phone's vectors, prototypes and ellipses")
    phone.add_argument("rundir")
    phone.add_argument("phone", type=int)
    phone.add_argument("--components", type=int, nargs=2, metavar=("I", "J"))
    means = sub.add_parser("means", help="a heat map of every phone's prototype means")
    means.add_argument("rundir")
    tree = sub.add_parser("tree", help="a phone's tree, kept and merged leaves marked")
    tree.add_argument("rundir")
    tree.add_argument("phone", type=int)
    args = parser.parse_args(argv)
    tool = find_dump(args.dump)
    try:
        {"phone": plot_phone, "means": plot_means, "tree": plot_tree}[args.picture](args, tool)
    except PlotError as e:
        print(f"ramulex_plot.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
