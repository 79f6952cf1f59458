"""Writers of Ramulex's input files and readers of its output files, with NumPy.

Every binary file of a run is little-endian and has no header of its own
beyond what is written here.  The writers check what the program needs and
raise ValueError otherwise, so that a mistake shows here rather than as a
failed run.  docs/manual.md describes each format; this module is the one
Python implementation of them.

Input files (the option of train.dat that names each):

    write_vectors          -v  one file per sentence: frames x bands int16
    write_sequence         -a -p -o -P -E  per-phone lists of 16-bit values, or
    write_alignment        -a  distids of the clean frames
    write_sentence_list    -p -P  sentence indexes of the clean or unclean frames
    write_frame_list       -o -E  frame numbers of the clean or unclean frames
    write_flp_map          -m  one 6-byte record per distid
    write_priors           -i  one float32 per phone
    write_forest           -t  the phones' decision trees
    write_second_rotation  -r  the splice rotation (50 outputs x 9 frames)
    write_first_rotation   -e  the square first rotation
    write_phone_stanzas    -f  the phone inventory
    write_stanza_file      -1 -2  the speaker and script stanza files
    write_train_dat        train.dat itself

Output files: read_means (-k), read_covars (-g), inverse_covariance.
member_name gives the name of any member of a file set.
"""

import numpy as np

ROTATED_DIMENSION = 50  # components of every rotated vector, prototype and covariance row
SPLICE_WINDOW = 9  # frames spliced into one rotated vector (4 either side)
FULL_ENTRIES = ROTATED_DIMENSION * (ROTATED_DIMENSION + 1) // 2  # 1275

SHAPES = ("Null", "Phonetic", "Onset", "Trailer", "Fenemic", "Lexemic")

# Option letter -> (longest value in characters, stanza key or None).
OPTIONS = {
    "n": (9, "Version Name"),
    "c": (9, "Training Corpus"),
    "v": (63, "Rotated Vector Path"),
    "a": (63, "Clean Alignment Path"),
    "m": (79, "Distid-to-FLP Map"),
    "f": (79, "Fenemic Stanza File Z"),
    "t": (79, "Reduced Forest"),
    "k": (63, "Mean Path"),
    "g": (63, "Variance Path"),
    "x": (39, "Clusters Per Prototype"),
    "y": (39, "Minimum Vectors Per Cluster"),
    "i": (79, "Priors"),
    "s": (19, "Training Range"),
    "p": (63, "Clean Sentence Path"),
    "o": (63, "Clean Frame Path"),
    "b": (39, "Prototype Bands"),
    "r": (79, "Output Rotation Matrix 2"),
    "M": (7, None),
    "I": (7, None),
    "T": (7, None),
    "w": (7, None),
    "e": (79, "Output Rotation Matrix 1"),
    "P": (63, "Unclean Sentence Path"),
    "E": (63, "Unclean Frame Path"),
}


def _integers(values, lo, hi, what):
    """values as a 1-D or 2-D int64 array, every value in lo..hi."""
    a = np.asarray(values)
    if a.size and not np.issubdtype(a.dtype, np.integer):
        if not np.all(np.isfinite(a)) or not np.all(a == np.round(a)):
            raise ValueError(f"{what}: values must be whole numbers")
    a = a.astype(np.int64)
    if a.size and (a.min() < lo or a.max() > hi):
        raise ValueError(f"{what}: values must lie in {lo} to {hi}")
    return a


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def member_name(folder, corpus, number):
    """The file of member `number` of a file set: folder, "/" (unless the
    folder ends with one), the first 8 characters of the corpus name, a dot
    and the number with at least three digits."""
    separator = "" if folder.endswith("/") else "/"
    return f"{folder}{separator}{corpus[:8]}.{number:03d}"


def write_vectors(path, frames):
    """One sentence's vector file: an array (frames, bands) of int16 values,
    written frame after frame."""
    a = _integers(frames, -32768, 32767, "vector file")
    if a.ndim != 2:
        raise ValueError("vector file: frames must be a 2-D array (frames, bands)")
    _write(path, a.astype("<i2").tobytes())


def write_sequence(path, values, signed=False):
    """A per-phone list: one 16-bit value per frame.  Alignments (-a) hold
    distids 1 to 65535; sentence lists (-p, -P) hold the sentence's index
    within the -s range from 0; frame lists (-o, -E) the frame's number in
    its vector file from 0.  signed=True writes int16 instead of uint16."""
    lo, hi = (-32768, 32767) if signed else (0, 65535)
    a = _integers(values, lo, hi, "sequence file")
    if a.ndim != 1:
        raise ValueError("sequence file: values must be a 1-D array")
    _write(path, a.astype("<i2" if signed else "<u2").tobytes())


def write_alignment(path, distids):
    """A phone's alignment (-a): the distid of every clean frame, 1 to 65535
    (0 is refused by the program: such frames belong in the unclean lists)."""
    a = _integers(distids, 1, 65535, "alignment")
    write_sequence(path, a)


def write_sentence_list(path, indexes):
    """A phone's clean (-p) or unclean (-P) sentence list: the index of every
    frame's sentence, counted from 0 at the first sentence of -s (the
    program reads it as signed 16-bit, so 0 to 32767)."""
    write_sequence(path, _integers(indexes, 0, 32767, "sentence list"), signed=True)


def write_frame_list(path, frames):
    """A phone's clean (-o) or unclean (-E) frame list: the number of every
    frame in its vector file, from 0 (signed 16-bit, so 0 to 32767)."""
    write_sequence(path, _integers(frames, 0, 32767, "frame list"), signed=True)


def write_flp_map(path, records):
    """The FLP map: record i (from 1) describes distid i.  records is either
    a 1-D array of phone numbers (the two further fields are written as 0)
    or an array (distids, 3) of the phone and the two fields the program
    does not use."""
    a = _integers(records, 0, 65535, "FLP map")
    if a.ndim == 1:
        a = np.stack([a, np.zeros_like(a), np.zeros_like(a)], axis=1)
    if a.ndim != 2 or a.shape[1] != 3:
        raise ValueError("FLP map: records must be phones (n,) or records (n, 3)")
    _write(path, a.astype("<u2").tobytes())


def write_priors(path, priors, strict=True):
    """The prior file: value p - 1 is the prior of phone p, as float32.
    Every phone that is trained needs a prior in (0, 1]; strict=False lets
    a phone without lists (never trained) keep any value."""
    a = np.asarray(priors, dtype=np.float64)
    if a.ndim != 1:
        raise ValueError("prior file: priors must be a 1-D array")
    fine = np.isfinite(a) & (a > 0) & (a <= 1)
    if strict and not np.all(fine):
        raise ValueError("prior file: every prior must lie in (0, 1]")
    _write(path, a.astype("<f4").tobytes())


def _node_bytes(node, root, out):
    """Pre-order node records: word, parent count, child count, then a
    leaf's distid or the two subtrees."""
    parent = 0 if root else 1
    if isinstance(node, (tuple, list)):
        if len(node) != 2:
            raise ValueError("forest: an internal node is a pair (left, right)")
        out += np.array([0], "<u2").tobytes() + bytes([parent, 2])
        _node_bytes(node[0], False, out)
        _node_bytes(node[1], False, out)
    else:
        distid = int(node)
        if not 1 <= distid <= 65535:
            raise ValueError(f"forest: leaf distid {distid} outside 1 to 65535")
        out += np.array([0], "<u2").tobytes() + bytes([parent, 0])
        out += np.array([distid], "<u2").tobytes()


def forest_bytes(trees, slots=None):
    """The bytes of a forest file.  trees maps a phone number to its tree; a
    tree is a leaf's distid (an int) or a pair (left, right) of trees.  The
    trees are written in ascending phone order; slots (default: highest
    phone number + 1) must exceed every phone number."""
    numbers = sorted(int(p) for p in trees)
    if slots is None:
        slots = (numbers[-1] + 1) if numbers else 1
    if numbers and (numbers[0] < 0 or numbers[-1] >= slots or slots > 65536):
        raise ValueError("forest: tree indexes must lie in 0 to slots - 1 (slots at most 65536)")
    out = bytearray(np.array([slots], "<i4").tobytes())
    for p in numbers:
        out += np.array([p], "<u2").tobytes()
        _node_bytes(trees[p], True, out)
    return bytes(out)


def write_forest(path, trees, slots=None):
    """The forest file (-t); see forest_bytes for trees and slots."""
    _write(path, forest_bytes(trees, slots))


def balanced_tree(distids):
    """A tree whose leaves carry distids, left to right, split in halves."""
    distids = [int(d) for d in distids]
    if not distids:
        raise ValueError("a tree needs at least one leaf")
    if len(distids) == 1:
        return distids[0]
    half = len(distids) // 2
    return (balanced_tree(distids[:half]), balanced_tree(distids[half:]))


def write_second_rotation(path, eigenvectors, indexes, eigenvalues=None):
    """The second rotation (-r): eigenvectors (n, 9) float32, eigenvector j
    giving rotated component j from band indexes[j] of the 9 spliced frames
    (oldest first); n must be at least 50.  Eigenvalues are stored, not
    used (default n down to 1)."""
    e = np.asarray(eigenvectors, dtype=np.float64)
    idx = _integers(indexes, 0, 32767, "second rotation indexes")
    if e.ndim != 2 or e.shape[1] != SPLICE_WINDOW or e.shape[0] < ROTATED_DIMENSION:
        raise ValueError("second rotation: eigenvectors must be (n >= 50, 9)")
    n = e.shape[0]
    if idx.shape != (n,):
        raise ValueError("second rotation: one band index per eigenvector")
    if not np.all(np.isfinite(e)) or not np.any(e != 0):
        raise ValueError("second rotation: entries must be finite, one at least non-zero")
    values = np.arange(n, 0, -1) if eigenvalues is None else np.asarray(eigenvalues)
    if values.shape != (n,):
        raise ValueError("second rotation: one eigenvalue per eigenvector")
    data = np.array([n, SPLICE_WINDOW], "<i4").tobytes()
    data += values.astype("<f4").tobytes() + idx.astype("<i2").tobytes()
    data += e.astype("<f4").tobytes()
    _write(path, data)


def centre_frame_rotation(weight=1.0):
    """A second rotation that passes bands 0 to 49 of the centre frame
    through: eigenvectors (50, 9) and indexes 0..49.  Each rotated component
    is then round-down(file value x 0.9) for weight 1 (the largest entry
    always scales to 0.9 of full scale)."""
    e = np.zeros((ROTATED_DIMENSION, SPLICE_WINDOW))
    e[:, SPLICE_WINDOW // 2] = weight
    return e, np.arange(ROTATED_DIMENSION)


def write_first_rotation(path, matrix, eigenvalues=None, unused=0):
    """The first rotation (-e): a square float32 matrix (n, n), row by row.
    The run uses only its scale factor (0.9 over its largest entry), for
    the adapter's fixed point; any non-zero matrix serves without -w."""
    m = np.asarray(matrix, dtype=np.float64)
    if m.ndim != 2 or m.shape[0] != m.shape[1] or m.shape[0] < 1:
        raise ValueError("first rotation: matrix must be square")
    if not np.all(np.isfinite(m)) or not np.any(m != 0):
        raise ValueError("first rotation: entries must be finite, one at least non-zero")
    n = m.shape[0]
    values = np.arange(n, 0, -1) if eigenvalues is None else np.asarray(eigenvalues)
    data = np.array([unused, n], "<i4").tobytes()
    data += values.astype("<f4").tobytes() + m.astype("<f4").tobytes()
    _write(path, data)


def _check_stanza_text(text, what):
    if "\n" in text or "\r" in text:
        raise ValueError(f"{what}: no line breaks allowed")


def stanza_text(stanzas):
    """Plain stanza file text: stanzas maps a stanza name to a dict of tag
    names and values (kept in order); stanzas are separated by blank lines."""
    blocks = []
    for name, tags in stanzas.items():
        _check_stanza_text(name, "stanza name")
        if not name.strip() or name.lstrip().startswith("#"):
            raise ValueError("stanza name must not be empty or begin with #")
        lines = [f"{name}:"]
        for tag, value in tags.items():
            _check_stanza_text(tag, "tag name")
            _check_stanza_text(str(value), "tag value")
            if not tag.strip() or "=" in tag or tag.lstrip().startswith("#"):
                raise ValueError(f"tag name {tag!r} must not be empty, hold '=' or begin with #")
            if str(value) != str(value).strip():
                raise ValueError(f"tag {tag!r}: a leading blank is dropped, a trailing one kept")
            lines.append(f"    {tag} = {value}")
        blocks.append("\n".join(lines) + "\n")
    return "\n".join(blocks)


def write_stanza_file(path, stanzas):
    """A plain stanza file, e.g. {"Speaker": {"Rotated Vector Path": "vec"}}
    for -1 or {"Script": {...}} for -2."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(stanza_text(stanzas))


def phone_stanzas(names, shapes="Phonetic", descriptions=None):
    """The stanzas Phone1..PhoneN of a phone inventory."""
    names = list(names)
    if isinstance(shapes, str):
        shapes = [shapes] * len(names)
    stanzas = {}
    for t, (name, shape) in enumerate(zip(names, shapes), start=1):
        if shape not in SHAPES:
            raise ValueError(f"phone {t}: shape {shape!r} is not one of {SHAPES}")
        tags = {"Name": name, "Number": str(t)}
        if descriptions is not None and descriptions[t - 1] is not None:
            tags["Description"] = descriptions[t - 1]
        tags["Shape"] = shape
        stanzas[f"Phone{t}"] = tags
    return stanzas


def write_phone_stanzas(path, names, shapes="Phonetic", descriptions=None):
    """The phone stanza file (-f): phone t (from 1) is names[t - 1]."""
    write_stanza_file(path, phone_stanzas(names, shapes, descriptions))


def train_dat_text(options):
    """train.dat text from (letter, value) pairs or a dict, one line each:
    the option's key and its value at once ("-cdemo").  Letters "1" and "2"
    name the speaker and script stanza files."""
    items = options.items() if isinstance(options, dict) else options
    lines = []
    for letter, value in items:
        value = str(value)
        _check_stanza_text(value, f"-{letter}")
        if letter in ("1", "2"):
            width = 251  # a line of at most 253 characters is one argument
        elif letter in OPTIONS:
            width = OPTIONS[letter][0]
        else:
            raise ValueError(f"-{letter} is no option of the program")
        if len(value) > width:
            raise ValueError(f"-{letter}: value of {len(value)} characters, at most {width}")
        if value != value.rstrip():
            raise ValueError(f"-{letter}: trailing blank in {value!r} would be part of the value")
        lines.append(f"-{letter}{value}\n")
    return "".join(lines)


def write_train_dat(path, options):
    """train.dat (see train_dat_text), written without a byte-order mark."""
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(train_dat_text(options))


def read_vectors(path, bands):
    """A vector file as an array (frames, bands) of int16."""
    return np.fromfile(path, dtype="<i2").reshape(-1, bands)


def read_sequence(path, signed=False):
    """A per-phone list as a 1-D array."""
    return np.fromfile(path, dtype="<i2" if signed else "<u2")


def read_means(path):
    """A means file (-k) as an array (prototypes, 50) of int16."""
    return np.fromfile(path, dtype="<i2").reshape(-1, ROTATED_DIMENSION)


def read_covars(path, prototypes, full=False):
    """A covariance file (-g): rows (prototypes, 50 or 1275), factors and
    priors, each float32."""
    entries = FULL_ENTRIES if full else ROTATED_DIMENSION
    values = np.fromfile(path, dtype="<f4")
    if values.size != prototypes * (entries + 2):
        raise ValueError(f"{path}: {values.size} values, {prototypes * (entries + 2)} expected")
    rows = values[: prototypes * entries].reshape(prototypes, entries)
    factors = values[prototypes * entries : prototypes * (entries + 1)]
    priors = values[prototypes * (entries + 1) :]
    return rows, factors, priors


def inverse_covariance(row):
    """The symmetric 50 x 50 inverse covariance of one row of a full
    covariance file (the lower triangle row by row, off-diagonal values
    doubled)."""
    m = np.zeros((ROTATED_DIMENSION, ROTATED_DIMENSION))
    m[np.tril_indices(ROTATED_DIMENSION)] = row
    m[np.tril_indices(ROTATED_DIMENSION, -1)] /= 2
    return np.tril(m) + np.tril(m, -1).T
