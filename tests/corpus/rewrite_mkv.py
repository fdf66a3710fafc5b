#!/usr/bin/env python3
"""Small Matroska rewriter used by scripts/make-corpus.sh for the features the
muxers on this system cannot write correctly themselves.

  strip-headers IN OUT TRACK:HEX [TRACK:HEX ...]
      Header-removal compression (ContentCompAlgo 3): removes the given byte
      prefix from every frame of the track (laced frames included, lacing kept)
      and adds a ContentEncodings element carrying the prefix as
      ContentCompSettings.  The mkvmerge on this system has a header-removal
      option but writes freed memory into the frames, so we do it here.
      All positions (SeekHead, Cues) are rewritten; they are stored as 8-byte
      unsigned integers so the layout does not depend on their values.

  unknown-cluster-sizes IN OUT
      Replaces the size of every Cluster by the "unknown" value of the same
      coded length, so every byte offset stays the same.  ffmpeg buffers each
      cluster even when writing to a pipe, so it never leaves them unknown.

  drop-duration IN OUT
      Turns the segment's Duration element into a Void element of the same
      length (every offset stays): a file with Cues but no Duration.

  separate-tracks IN OUT
      The worst interleaving for a demuxer that reads ahead: every cluster
      of the first track (only its blocks kept), then every cluster of the
      next track, and so on, so that a track lies a whole file behind the
      others.  Cluster timestamps and block data are kept as they are;
      SeekHead, Cues, Void, Position and PrevSize are left out (positions
      change), so a reader builds its own index.  Reads one cluster at a
      time: made for the large benchmark files.

  blocks FILE
      Prints per track: SimpleBlocks, BlockGroups, frames and lacing kinds.

Python 3 standard library only.
"""
import os
import sys

# Element IDs (with their length marker bits, as written in files).
EBML_HEADER = 0x1A45DFA3
SEGMENT = 0x18538067
SEEK_HEAD, SEEK, SEEK_ID, SEEK_POSITION = 0x114D9B74, 0x4DBB, 0x53AB, 0x53AC
INFO, TRACKS, TRACK_ENTRY, TRACK_NUMBER = 0x1549A966, 0x1654AE6B, 0xAE, 0xD7
CLUSTER, BLOCK_GROUP, BLOCK, SIMPLE_BLOCK = 0x1F43B675, 0xA0, 0xA1, 0xA3
CUES, CUE_POINT, CUE_TRACK_POSITIONS = 0x1C53BB6B, 0xBB, 0xB7
CUE_CLUSTER_POSITION, CUE_RELATIVE_POSITION = 0xF1, 0xF0
CONTENT_ENCODINGS, CONTENT_ENCODING = 0x6D80, 0x6240
CONTENT_ENCODING_ORDER, CONTENT_ENCODING_SCOPE, CONTENT_ENCODING_TYPE = 0x5031, 0x5032, 0x5033
CONTENT_COMPRESSION, CONTENT_COMP_ALGO, CONTENT_COMP_SETTINGS = 0x5034, 0x4254, 0x4255
CRC32 = 0xBF
CLUSTER_TIMESTAMP, VOID = 0xE7, 0xEC

MASTERS = {SEGMENT, SEEK_HEAD, SEEK, TRACKS, TRACK_ENTRY, CLUSTER, BLOCK_GROUP,
           CUES, CUE_POINT, CUE_TRACK_POSITIONS, CONTENT_ENCODINGS, CONTENT_ENCODING,
           CONTENT_COMPRESSION}


class Fail(Exception):
    pass


def read_id(buf, pos):
    first = buf[pos]
    length = 1
    while length <= 4 and not first & (0x80 >> (length - 1)):
        length += 1
    if length > 4:
        raise Fail(f"bad element ID at {pos}")
    return int.from_bytes(buf[pos:pos + length], "big"), pos + length


def read_vint(buf, pos):
    """Returns (value or None when unknown, coded length, next position)."""
    first = buf[pos]
    length = 1
    while length <= 8 and not first & (0x80 >> (length - 1)):
        length += 1
    if length > 8:
        raise Fail(f"bad size at {pos}")
    value = first & (0xFF >> length)
    for b in buf[pos + 1:pos + length]:
        value = (value << 8) | b
    unknown = value == (1 << (7 * length)) - 1
    return (None if unknown else value), length, pos + length


def write_vint(value, length=None):
    if length is None:
        length = 1
        while value >= (1 << (7 * length)) - 1:
            length += 1
    if value >= (1 << (7 * length)) - 1:
        raise Fail("value too large for size coding")
    return ((1 << (7 * length)) | value).to_bytes(length, "big")


def unknown_size(length):
    return ((2 << (7 * length)) - 1).to_bytes(length, "big")


def write_id(eid):
    return eid.to_bytes((eid.bit_length() + 7) // 8, "big")


class Node:
    """An element. `pos` is its offset in the input file; masters have
    `children`, other elements keep their payload in `data`."""

    def __init__(self, eid, pos, data_pos, end, children=None, data=None):
        self.eid, self.pos, self.data_pos, self.end = eid, pos, data_pos, end
        self.children, self.data = children, data


LEVEL1 = {SEEK_HEAD, INFO, TRACKS, CLUSTER, CUES, 0x1941A469, 0x1043A770, 0x1254C367}


def parse(buf, pos, end, lenient=False):
    """Parses elements in [pos, end).  Strict mode (used for rewriting) takes
    only known sizes and no CRC-32 elements; lenient mode (for reading)
    accepts both, an unknown-size cluster ending at the next top-level
    element."""
    nodes = []
    while pos < end:
        start = pos
        eid, pos = read_id(buf, pos)
        size, _, pos = read_vint(buf, pos)
        if eid == CRC32 and not lenient:
            raise Fail("CRC-32 elements are not handled by this rewriter")
        if size is None:
            if not lenient or eid not in (SEGMENT, CLUSTER):
                raise Fail(f"unknown size at {start}: not handled here")
            stop = end
            if eid == CLUSTER:
                stop = pos
                while stop < end and read_id(buf, stop)[0] not in LEVEL1:
                    _, after_id = read_id(buf, stop)
                    child_size, _, child_data = read_vint(buf, after_id)
                    stop = child_data + child_size
        else:
            stop = pos + size
        if stop > end:
            raise Fail(f"element at {start} runs past its parent")
        if eid in MASTERS:
            nodes.append(Node(eid, start, pos, stop, children=parse(buf, pos, stop, lenient)))
        else:
            nodes.append(Node(eid, start, pos, stop, data=bytes(buf[pos:stop])))
        pos = stop
    return nodes


def uint_bytes(value, width=None):
    if width is None:
        width = max(1, (value.bit_length() + 7) // 8)
    return value.to_bytes(width, "big")


def leaf(eid, payload):
    return Node(eid, -1, -1, -1, data=payload)


def master(eid, children):
    return Node(eid, -1, -1, -1, children=children)


# ---- lacing -----------------------------------------------------------------

def split_block(payload):
    """Returns (header bytes, track, lacing, frames)."""
    track, tlen, pos = read_vint(payload, 0)
    flags = payload[pos + 2]
    pos += 3
    header = payload[:pos]
    lacing = (flags >> 1) & 3
    if lacing == 0:
        return header, track, lacing, [payload[pos:]]
    count = payload[pos] + 1
    pos += 1
    sizes = []
    if lacing == 1:  # Xiph
        for _ in range(count - 1):
            size = 0
            while True:
                b = payload[pos]
                pos += 1
                size += b
                if b != 255:
                    break
            sizes.append(size)
    elif lacing == 3:  # EBML
        size, _, pos = read_vint(payload, pos)
        sizes.append(size)
        for _ in range(count - 2):
            raw, length, pos = read_vint(payload, pos)
            size += raw - ((1 << (7 * length - 1)) - 1)
            sizes.append(size)
    rest = len(payload) - pos
    if lacing == 2:  # fixed
        if rest % count:
            raise Fail("fixed lacing with uneven data")
        sizes = [rest // count] * (count - 1)
    sizes.append(rest - sum(sizes))
    frames = []
    for size in sizes:
        frames.append(payload[pos:pos + size])
        pos += size
    return header, track, lacing, frames


def join_block(header, lacing, frames):
    if lacing == 0:
        return header + frames[0]
    out = bytearray(header)
    out.append(len(frames) - 1)
    if lacing == 1:
        for f in frames[:-1]:
            n = len(f)
            out += b"\xff" * (n // 255) + bytes([n % 255])
    elif lacing == 3:
        out += write_vint(len(frames[0]))
        for prev, cur in zip(frames[:-2], frames[1:-1]):
            diff = len(cur) - len(prev)
            length = 1
            while abs(diff) > (1 << (7 * length - 1)) - 1:
                length += 1
            out += write_vint(diff + (1 << (7 * length - 1)) - 1, length)
    elif lacing == 2 and len({len(f) for f in frames}) != 1:
        raise Fail("fixed lacing needs equal frames")
    for f in frames:
        out += f
    return bytes(out)


# ---- strip-headers ------------------------------------------------------------

def strip_block(payload, prefixes, counts):
    header, track, lacing, frames = split_block(payload)
    prefix = prefixes.get(track)
    if prefix is None:
        return payload
    stripped = []
    for f in frames:
        if not f.startswith(prefix):
            raise Fail(f"track {track}: a frame does not start with {prefix.hex()}")
        stripped.append(f[len(prefix):])
    counts[track] = counts.get(track, 0) + len(frames)
    return join_block(header, lacing, stripped)


def transform(nodes, prefixes, counts):
    for n in nodes:
        if n.eid in (SIMPLE_BLOCK, BLOCK):
            n.data = strip_block(n.data, prefixes, counts)
        elif n.eid == TRACK_ENTRY:
            number = next(int.from_bytes(c.data, "big") for c in n.children if c.eid == TRACK_NUMBER)
            if number in prefixes:
                if any(c.eid == CONTENT_ENCODINGS for c in n.children):
                    raise Fail(f"track {number} already has content encodings")
                n.children.append(master(CONTENT_ENCODINGS, [master(CONTENT_ENCODING, [
                    leaf(CONTENT_ENCODING_ORDER, b"\x00"),
                    leaf(CONTENT_ENCODING_SCOPE, b"\x01"),
                    leaf(CONTENT_ENCODING_TYPE, b"\x00"),
                    master(CONTENT_COMPRESSION, [
                        leaf(CONTENT_COMP_ALGO, b"\x03"),
                        leaf(CONTENT_COMP_SETTINGS, prefixes[number]),
                    ]),
                ])]))
        if n.children is not None:
            transform(n.children, prefixes, counts)


class Writer:
    """Serializes nodes and records where every input element landed, so that
    positions can be rewritten.  Position values are written 8 bytes wide, so
    the first pass (targets still unknown) gives the same layout as the
    second one, which fills them in."""

    def __init__(self, segment, cluster_head_out):
        self.seg_in = segment.data_pos
        self.cluster_head_out = cluster_head_out
        self.moved = {}        # input offset -> output offset
        self.final = False
        self.seg_out = 0
        # Original position values, by node, and the data start of each
        # input cluster.
        self.orig = {}
        self.cluster_data_in = {}
        self._remember(segment.children)

    def _remember(self, nodes):
        for n in nodes:
            if n.eid in (SEEK_POSITION, CUE_CLUSTER_POSITION, CUE_RELATIVE_POSITION):
                self.orig[id(n)] = int.from_bytes(n.data, "big")
            elif n.eid == CLUSTER:
                self.cluster_data_in[n.pos] = n.data_pos
            if n.children is not None and n.eid != CLUSTER:
                self._remember(n.children)

    def new_seg_pos(self, old_rel):
        try:
            return self.moved[self.seg_in + old_rel] - self.seg_out
        except KeyError:
            raise Fail(f"a position points to no element (segment offset {old_rel})")

    def fix_positions(self, n):
        if n.eid == SEEK:
            for c in n.children:
                if c.eid == SEEK_POSITION:
                    value = self.new_seg_pos(self.orig[id(c)]) if self.final else 0
                    c.data = uint_bytes(value, 8)
        elif n.eid == CUE_TRACK_POSITIONS:
            cluster = next(c for c in n.children if c.eid == CUE_CLUSTER_POSITION)
            old_cluster = self.seg_in + self.orig[id(cluster)]
            for c in n.children:
                value = 0
                if self.final and c.eid == CUE_CLUSTER_POSITION:
                    value = self.new_seg_pos(self.orig[id(c)])
                elif self.final and c.eid == CUE_RELATIVE_POSITION:
                    if old_cluster not in self.cluster_data_in:
                        raise Fail("a cue points to no cluster")
                    old_block = self.cluster_data_in[old_cluster] + self.orig[id(c)]
                    if old_block not in self.moved:
                        raise Fail("a cue points to no block")
                    new_data = self.moved[old_cluster] + self.cluster_head_out
                    value = self.moved[old_block] - new_data
                if c.eid in (CUE_CLUSTER_POSITION, CUE_RELATIVE_POSITION):
                    c.data = uint_bytes(value, 8)

    def emit(self, nodes, out_pos):
        out = bytearray()
        for n in nodes:
            here = out_pos + len(out)
            if n.pos >= 0:
                self.moved[n.pos] = here
            self.fix_positions(n)
            if n.children is not None:
                # Masters get an 8-byte size so their header length is known
                # before the body is laid out.
                head_len = len(write_id(n.eid)) + 8
                body = self.emit(n.children, here + head_len)
                out += write_id(n.eid) + write_vint(len(body), 8) + body
            else:
                out += write_id(n.eid) + write_vint(len(n.data)) + n.data
        return bytes(out)


def strip_headers(src, dst, pairs):
    prefixes = {}
    for pair in pairs:
        track, _, hexbytes = pair.partition(":")
        prefixes[int(track)] = bytes.fromhex(hexbytes)
    buf = open(src, "rb").read()
    top = parse(buf, 0, len(buf))
    if [n.eid for n in top] != [EBML_HEADER, SEGMENT]:
        raise Fail("expected an EBML header and one segment")
    header, segment = top
    counts = {}
    transform(segment.children, prefixes, counts)
    missing = set(prefixes) - set(counts)
    if missing:
        raise Fail(f"no frames found for track(s) {sorted(missing)}")

    w = Writer(segment, len(write_id(CLUSTER)) + 8)
    head = buf[header.pos:header.end]
    w.seg_out = len(head) + len(write_id(SEGMENT)) + 8
    for final in (False, True):
        w.final = final
        body = w.emit(segment.children, w.seg_out)
    with open(dst, "wb") as f:
        f.write(head + write_id(SEGMENT) + write_vint(len(body), 8) + body)
    for track, n in sorted(counts.items()):
        print(f"track {track}: removed {prefixes[track].hex()} from {n} frames")


# ---- unknown-cluster-sizes ------------------------------------------------------

def unknown_cluster_sizes(src, dst):
    buf = bytearray(open(src, "rb").read())
    pos = 0
    eid, pos = read_id(buf, pos)
    size, _, pos = read_vint(buf, pos)
    if eid != EBML_HEADER:
        raise Fail("not an EBML file")
    pos += size
    eid, pos = read_id(buf, pos)
    if eid != SEGMENT:
        raise Fail("no segment after the EBML header")
    seg_size, _, pos = read_vint(buf, pos)
    end = len(buf) if seg_size is None else pos + seg_size
    patched = 0
    while pos < end:
        eid, size_pos = read_id(buf, pos)
        size, length, data = read_vint(buf, size_pos)
        if size is None:
            raise Fail(f"element at {pos} already has an unknown size")
        if eid == CLUSTER:
            buf[size_pos:size_pos + length] = unknown_size(length)
            patched += 1
        pos = data + size
    if patched == 0:
        raise Fail("no clusters found")
    open(dst, "wb").write(buf)
    print(f"{patched} clusters now have an unknown size")


# ---- separate-tracks --------------------------------------------------------------

def read_header_at(f, pos):
    """(ID, size or None when unknown, data position) of the element at `pos`."""
    f.seek(pos)
    head = f.read(12)
    eid, at = read_id(head, 0)
    size, _, at = read_vint(head, at)
    return eid, size, pos + at


def block_track(node):
    """Track number of a SimpleBlock or BlockGroup node, else None."""
    if node.eid == SIMPLE_BLOCK:
        return read_vint(node.data, 0)[0]
    if node.eid == BLOCK_GROUP:
        block = next((c for c in node.children if c.eid == BLOCK), None)
        return None if block is None else read_vint(block.data, 0)[0]
    return None


def separate_tracks(src, dst):
    with open(src, "rb") as f:
        file_size = os.fstat(f.fileno()).st_size
        eid, size, data = read_header_at(f, 0)
        if eid != EBML_HEADER:
            raise Fail("not an EBML file")
        f.seek(0)
        ebml_header = f.read(data + size)
        eid, seg_size, pos = read_header_at(f, data + size)
        if eid != SEGMENT:
            raise Fail("no segment after the EBML header")
        seg_end = file_size if seg_size is None else min(file_size, pos + seg_size)
        kept, clusters, tracks = [], [], []
        while pos < seg_end:
            eid, size, data = read_header_at(f, pos)
            if size is None:
                raise Fail(f"unknown size at {pos}: not handled here")
            if eid == CLUSTER:
                clusters.append((pos, data + size))
            elif eid not in (SEEK_HEAD, CUES, VOID, CRC32):
                f.seek(pos)
                raw = f.read(data + size - pos)
                kept.append(raw)
                if eid == TRACKS:
                    for entry in parse(raw, 0, len(raw), lenient=True)[0].children:
                        if entry.eid == TRACK_ENTRY:
                            tracks += [int.from_bytes(c.data, "big") for c in entry.children if c.eid == TRACK_NUMBER]
            pos = data + size
        if not clusters or not tracks:
            raise Fail("no clusters or no tracks")
        with open(dst, "wb") as out:
            out.write(ebml_header + write_id(SEGMENT))
            size_at = out.tell()
            out.write(write_vint(0, 8))
            for raw in kept:
                out.write(raw)
            written = {}
            for track in sorted(tracks):
                for start, end in clusters:
                    f.seek(start)
                    raw = f.read(end - start)
                    _, _, body_at = read_vint(raw, read_id(raw, 0)[1])
                    children = parse(raw, body_at, len(raw), lenient=True)
                    blocks = [c for c in children if block_track(c) == track]
                    block_ids = {id(c) for c in blocks}
                    if not blocks:
                        continue
                    body = b"".join(raw[c.pos:c.end] for c in children if c.eid == CLUSTER_TIMESTAMP or id(c) in block_ids)
                    out.write(write_id(CLUSTER) + write_vint(len(body)) + body)
                    written[track] = written.get(track, 0) + 1
            segment_bytes = out.tell() - size_at - 8
            out.seek(size_at)
            out.write(write_vint(segment_bytes, 8))
    for track in sorted(written):
        print(f"track {track}: {written[track]} clusters")


# ---- blocks ---------------------------------------------------------------------

def drop_duration(src, dst):
    """Turns the Info's Duration into a Void element of the same length: every offset stays."""
    buf = bytearray(open(src, "rb").read())
    at = buf.find(b"\x44\x89")
    while at >= 0:
        size, length, data_pos = read_vint(buf, at + 2)
        if size in (4, 8) and length == 1:
            total = data_pos + size - at
            buf[at:at + total] = bytes([0xEC, 0x80 | (total - 2)]) + bytes(total - 2)
            open(dst, "wb").write(buf)
            return
        at = buf.find(b"\x44\x89", at + 1)
    raise Fail("no Duration element")


def block_frames(path):
    """(track number, frames) of each SimpleBlock and Block of the file, in file order."""
    buf = open(path, "rb").read()
    found = []

    def walk(nodes):
        for n in nodes:
            if n.eid in (SIMPLE_BLOCK, BLOCK):
                _, track, _, frames = split_block(n.data)
                found.append((track, frames))
            elif n.children is not None:
                walk(n.children)

    walk(parse(buf, 0, len(buf), lenient=True))
    return found


def blocks(path):
    buf = open(path, "rb").read()
    stats = {}
    lacing_names = ["none", "xiph", "fixed", "ebml"]

    def walk(nodes, in_group):
        for n in nodes:
            if n.eid in (SIMPLE_BLOCK, BLOCK):
                _, track, lacing, frames = split_block(n.data)
                s = stats.setdefault(track, {"simple": 0, "group": 0, "frames": 0, "lacing": {}})
                s["simple" if n.eid == SIMPLE_BLOCK else "group"] += 1
                s["frames"] += len(frames)
                name = lacing_names[lacing]
                s["lacing"][name] = s["lacing"].get(name, 0) + 1
            elif n.children is not None:
                walk(n.children, n.eid == BLOCK_GROUP)

    walk(parse(buf, 0, len(buf), lenient=True), False)
    for track, s in sorted(stats.items()):
        lac = " ".join(f"{k}={v}" for k, v in sorted(s["lacing"].items()))
        print(f"track {track}: simpleblocks={s['simple']} blockgroups={s['group']} "
              f"frames={s['frames']} lacing: {lac}")


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "strip-headers":
            strip_headers(argv[2], argv[3], argv[4:])
        elif len(argv) == 4 and argv[1] == "unknown-cluster-sizes":
            unknown_cluster_sizes(argv[2], argv[3])
        elif len(argv) == 4 and argv[1] == "drop-duration":
            drop_duration(argv[2], argv[3])
        elif len(argv) == 4 and argv[1] == "separate-tracks":
            separate_tracks(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == "blocks":
            blocks(argv[2])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (Fail, OSError, IndexError, StopIteration) as e:
        print(f"rewrite_mkv: {e or type(e).__name__}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
