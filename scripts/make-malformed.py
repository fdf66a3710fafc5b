#!/usr/bin/env python3
"""Makes the malformed-file suite: damaged copies of the corpus files and crafted files.

    scripts/make-malformed.py OUTDIR CORPUSDIR [SCALE]

SCALE (default 1) multiplies the counts of the files of countless tiny elements; the sanitizer
build uses a tenth, which walks the same paths in a tenth of the time.

Writes OUTDIR/NAME.mkv for every case and OUTDIR/manifest.tsv with one line per file:

    NAME <tab> SOURCE <tab> EXPECT

SOURCE is the corpus file a case was made from ("-" for crafted files). EXPECT says what a
reader must make of the file, besides opening it or failing with an error code and releasing
everything:

    any          nothing more (the damage may hit anything)
    same         it opens, and every track yields the very frames of SOURCE
    until:N      it opens, and every track yields exactly the frames of SOURCE's clusters that
                 end at or before byte N (the file is SOURCE cut at N)
    prefix       every track yields a prefix of SOURCE's frames, the last one possibly damaged
    opens:N      it opens and its tracks yield N blocks in all (-1: any number)

Corpus files none of whose tracks the source plays (tests/corpus/without_output.tsv) make no
cases. Python standard library only; the same seed always gives the same files.
"""
import json
import os
import random
import sys
import zlib

# ---- EBML coding ------------------------------------------------------------------------------

ID_EBML, ID_SEGMENT, ID_SEEKHEAD, ID_SEEK, ID_SEEKID, ID_SEEKPOS = 0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB, 0x53AB, 0x53AC
ID_INFO, ID_TCSCALE, ID_TRACKS, ID_TRACKENTRY, ID_CODECPRIVATE = 0x1549A966, 0x2AD7B1, 0x1654AE6B, 0xAE, 0x63A2
ID_CUES, ID_CUEPOINT, ID_CUETIME, ID_CUETRACKPOS, ID_CUETRACK, ID_CUECLUSTERPOS = 0x1C53BB6B, 0xBB, 0xB3, 0xB7, 0xF7, 0xF1
ID_ATTACHMENTS, ID_ATTACHEDFILE, ID_FILEMIME, ID_FILENAME, ID_FILEDATA = 0x1941A469, 0x61A7, 0x4660, 0x466E, 0x465C
ID_CHAPTERS, ID_EDITION, ID_ATOM, ID_DISPLAY, ID_CHAPSTRING = 0x1043A770, 0x45B9, 0xB6, 0x80, 0x85
ID_CLUSTER, ID_TIMECODE, ID_SIMPLEBLOCK, ID_BLOCKGROUP, ID_BLOCK = 0x1F43B675, 0xE7, 0xA3, 0xA0, 0xA1
ID_VOID = 0xEC
MASTERS = {ID_SEGMENT, ID_SEEKHEAD, ID_SEEK, ID_INFO, ID_TRACKS, ID_TRACKENTRY, 0xE0, 0xE1, 0x6D80, 0x6240, ID_CUES,
           ID_CUEPOINT, ID_CUETRACKPOS, ID_ATTACHMENTS, ID_ATTACHEDFILE, ID_CHAPTERS, ID_EDITION, ID_ATOM, ID_CLUSTER,
           ID_BLOCKGROUP}


def id_bytes(i):
    return i.to_bytes((i.bit_length() + 7) // 8, 'big')


def vint(value, width=0):
    if width == 0:
        width = 1
        while value >= (1 << (7 * width)) - 1:
            width += 1
    return ((1 << (7 * width)) | value).to_bytes(width, 'big')


def unknown(width=1):
    return ((1 << (7 * width + 1)) - 1).to_bytes(width, 'big')


def el(i, payload, width=0):
    return id_bytes(i) + vint(len(payload), width) + payload


def uint(i, value, width=0):
    return el(i, value.to_bytes(width or max(1, (value.bit_length() + 7) // 8), 'big'))


def text(i, s):
    return el(i, s.encode())


def read_vint(data, pos):
    """(value, width, all ones) of the vint at pos, or None."""
    if pos >= len(data) or data[pos] == 0:
        return None
    first = data[pos]
    width = 8 - first.bit_length() + 1
    if pos + width > len(data):
        return None
    value = int.from_bytes(data[pos:pos + width], 'big') & ((1 << (7 * width)) - 1)
    return value, width, value == (1 << (7 * width)) - 1


def read_id(data, pos):
    if pos >= len(data) or data[pos] < 0x10:
        return None
    width = 8 - data[pos].bit_length() + 1
    if pos + width > len(data):
        return None
    return int.from_bytes(data[pos:pos + width], 'big'), width


class Element:
    def __init__(self, id, offset, id_width, size_width, size, unknown_size):
        self.id, self.offset, self.id_width, self.size_width = id, offset, id_width, size_width
        self.size, self.unknown = size, unknown_size
        self.data = offset + id_width + size_width
        self.end = self.data + size


def scan(data, begin, end):
    """The elements of one level in data[begin:end]; stops at the first bad header."""
    out, pos = [], begin
    while pos < end:
        i = read_id(data, pos)
        if not i:
            break
        s = read_vint(data, pos + i[1])
        if not s:
            break
        size = (end - (pos + i[1] + s[1])) if s[2] else s[0]
        e = Element(i[0], pos, i[1], s[1], size, s[2])
        out.append(e)
        if e.end <= pos:
            break
        pos = e.end
    return out


def find_all(data, begin, end, wanted, depth=0):
    """Every element with an ID in `wanted`, at any depth below the known masters."""
    found = []
    for e in scan(data, begin, min(end, len(data))):
        if e.id in wanted:
            found.append(e)
        if e.id in MASTERS and depth < 6:
            found += find_all(data, e.data, min(e.end, len(data)), wanted, depth + 1)
    return found


def segment_of(data):
    for e in scan(data, 0, len(data)):
        if e.id == ID_SEGMENT:
            return e
    return None


def with_size(data, e, size):
    """The file with element e's size field rewritten in place (same width)."""
    width = e.size_width
    size = min(size, (1 << (7 * width)) - 2)
    at = e.offset + e.id_width
    return data[:at] + vint(size, width) + data[at + width:]


def with_unknown_size(data, e):
    at = e.offset + e.id_width
    return data[:at] + unknown(e.size_width) + data[at + e.size_width:]


def with_payload(data, e, payload):
    """Element e's payload replaced by bytes of the same length."""
    assert len(payload) == e.size
    return data[:e.data] + payload + data[e.end:]


def void_of(n):
    """A Void element of exactly n bytes (n >= 2)."""
    if n >= 9:
        return bytes([ID_VOID]) + vint(n - 9, 8) + bytes(n - 9)
    return bytes([ID_VOID]) + vint(n - 2, 1) + bytes(n - 2)


def shortened(data, e, size):
    """Element e's payload cut to its first `size` bytes, a Void in the room left: nothing else moves."""
    assert e.size - size >= 2
    return with_size(data, e, size)[:e.data + size] + void_of(e.size - size) + data[e.end:]


# ---- Cases ------------------------------------------------------------------------------------

class Suite:
    def __init__(self, out):
        self.out, self.lines = out, []

    def add(self, name, data, source='-', expect='any'):
        with open(os.path.join(self.out, name + '.mkv'), 'wb') as f:
            f.write(data)
        self.lines.append('%s\t%s\t%s\n' % (name, source, expect))

    def finish(self):
        with open(os.path.join(self.out, 'manifest.tsv'), 'w') as f:
            f.writelines(self.lines)


def from_corpus(suite, path, rng):
    data = open(path, 'rb').read()
    base = os.path.basename(path).replace('.', '_')
    seg = segment_of(data)
    if not seg:
        return
    top = scan(data, seg.data, min(seg.end, len(data)))
    clusters = [e for e in top if e.id == ID_CLUSTER]
    known = clusters and not any(c.unknown for c in clusters)

    # Truncations at cluster boundaries (a handful spread over the file) and inside headers.
    picks = sorted(set(clusters[int(k * (len(clusters) - 1) / 5)].end for k in range(6))) if known else []
    for n, cut in enumerate(picks):
        suite.add('%s_cut_cluster_%d' % (base, n), data[:cut], path, 'until:%d' % cut)
    headers = []
    if clusters:
        c = clusters[len(clusters) // 2]
        headers += [('cluster_id', c.offset + 2), ('cluster_size', c.offset + c.id_width + 1)]
        blocks = [e for e in scan(data, c.data, min(c.end, len(data))) if e.id in (ID_SIMPLEBLOCK, ID_BLOCKGROUP)]
        if blocks:
            b = blocks[len(blocks) // 2]
            headers += [('block_size', b.offset + b.id_width), ('block_header', b.data + 2),
                        ('block_payload', b.data + b.size // 2)]
    for e in top:
        if e.id == ID_TRACKS:
            headers += [('tracks_size', e.offset + e.id_width + 1), ('tracks_payload', e.data + e.size // 2)]
    headers += [('ebml_header', 7), ('segment_size', seg.offset + seg.id_width + 3)]
    for what, cut in headers:
        expect = 'prefix' if clusters and cut > clusters[0].data else 'any'
        suite.add('%s_cut_in_%s' % (base, what), data[:cut], path, expect)

    # Seeded bit flips, anywhere and in the headers before the first cluster.
    head_end = clusters[0].offset if clusters else len(data)
    for n in range(6):
        flipped = bytearray(data)
        limit = head_end if n % 2 else len(data)
        for _ in range(rng.randint(1, 24)):
            flipped[rng.randrange(limit)] ^= 1 << rng.randrange(8)
        suite.add('%s_flips_%d' % (base, n), bytes(flipped), path, 'any')

    # Sizes that lie: a cluster past the segment and the file, a track entry past its Tracks,
    # unknown sizes where they are not allowed.
    if len(clusters) > 2:
        c = clusters[1]
        suite.add('%s_cluster_past_file' % base, with_size(data, c, len(data) * 4), path, 'any')
        suite.add('%s_cluster_size_zero' % base, with_size(data, c, 0), path, 'any')
    for e in top:
        if e.id == ID_TRACKS:
            entries = [t for t in scan(data, e.data, e.end) if t.id == ID_TRACKENTRY]
            if entries:
                suite.add('%s_trackentry_past_tracks' % base, with_size(data, entries[0], e.size + 1000), path, 'any')
                suite.add('%s_trackentry_unknown' % base, with_unknown_size(data, entries[-1]), path, 'any')
            suite.add('%s_tracks_unknown' % base, with_unknown_size(data, e), path, 'any')
        if e.id == ID_INFO:
            suite.add('%s_info_unknown' % base, with_unknown_size(data, e), path, 'any')
            # A TimecodeScale of 0: every time is 0, the frames are the same.
            for t in scan(data, e.data, e.end):
                if t.id == ID_TCSCALE:
                    suite.add('%s_timecodescale_0' % base, with_payload(data, t, bytes(t.size)), path, 'same')

    # SeekHead entries outside the file and at the wrong element; cues pointing away.
    positions = find_all(data, seg.data, min(seg.end, len(data)), {ID_SEEKPOS})
    if positions:
        outside = data
        for p in positions:
            outside = with_payload(outside, p, b'\xff' * p.size)
        suite.add('%s_seek_outside' % base, outside, path, 'same')
        if clusters:
            wrong = data
            target = clusters[-1].offset - seg.data
            for p in positions:
                if target < (1 << (8 * p.size)):
                    wrong = with_payload(wrong, p, target.to_bytes(p.size, 'big'))
            suite.add('%s_seek_wrong_element' % base, wrong, path, 'same')
    cue_positions = find_all(data, seg.data, min(seg.end, len(data)), {ID_CUECLUSTERPOS})
    if cue_positions:
        away = data
        for n, p in enumerate(cue_positions):
            away = with_payload(away, p, (b'\xff' if n % 2 else b'\x01') * p.size)
        suite.add('%s_cues_outside' % base, away, path, 'same')


# ---- Damage to frames the reader decodes first ------------------------------------------------

def block_frames(data, seg, track_number):
    """(block, offset of the first frame, whether the block is laced) of every SimpleBlock of a track."""
    out = []
    for c in scan(data, seg.data, min(seg.end, len(data))):
        if c.id != ID_CLUSTER:
            continue
        for b in scan(data, c.data, min(c.end, len(data))):
            v = read_vint(data, b.data) if b.id == ID_SIMPLEBLOCK else None
            if not v or v[0] != track_number or b.data + v[1] + 3 > min(b.end, len(data)):
                continue
            out.append((b, b.data + v[1] + 3, bool(data[b.data + v[1] + 2] & 0x06)))
    return out


def decoded_frame_damage(suite, corpus):
    """zlib frames that do not inflate, and MPEG video whose first frame's sequence header is cut
    short. The files must open (their other tracks, or frames, are intact) and end cleanly."""
    path = os.path.join(corpus, 'zlib_all_tracks.mkv')
    if os.path.exists(path):
        data = open(path, 'rb').read()
        seg = segment_of(data)
        # Every third video frame's zlib header broken: it cannot even start to inflate.
        broken = bytearray(data)
        for b, start, laced in block_frames(data, seg, 1)[::3]:
            if not laced and b.end - start >= 2:
                broken[start:start + 2] = b'\xff\xff'
        suite.add('zlib_all_tracks_mkv_zlib_header_broken', bytes(broken), path, 'opens:-1')
        # The deflated bytes overwritten in the middle of every block of every track (laced ones
        # too): the checksum at the end of each stream no longer holds.
        garbled = bytearray(data)
        for track in (1, 2, 3):
            for b, start, laced in block_frames(data, seg, track):
                at = start + (b.end - start) * 2 // 3
                garbled[at:min(at + 8, b.end)] = b'\x55' * (min(at + 8, b.end) - at)
        suite.add('zlib_all_tracks_mkv_zlib_data_garbled', bytes(garbled), path, 'opens:-1')
        # Every third video frame's zlib stream cut in half: the block ends early, a Void follows.
        cut = data
        for b, start, laced in block_frames(data, seg, 1)[::3]:
            half = (b.end - start) // 2
            if not laced and half >= 2:
                cut = shortened(cut, b, start - b.data + half)
        suite.add('zlib_all_tracks_mkv_zlib_frames_cut_short', cut, path, 'opens:-1')
    for name in ('mpeg2_ac3.mkv', 'mpeg1_mp2.mkv'):
        path = os.path.join(corpus, name)
        if not os.path.exists(path):
            continue
        data = open(path, 'rb').read()
        seg = segment_of(data)
        frames = [f for f in block_frames(data, seg, 1) if data[f[1]:f[1] + 4] == b'\x00\x00\x01\xb3']
        if not frames:
            continue
        b, start, laced = frames[0]
        base = name.replace('.', '_')
        # A start code 8 bytes into the sequence header ends it there: too short to describe.
        short = data[:start + 8] + b'\x00\x00\x01\xb8' + data[start + 12:]
        suite.add('%s_sequence_header_cut_short' % base, short, path, 'opens:-1')
        # The file itself ends inside the sequence header.
        suite.add('%s_cut_in_sequence_header' % base, data[:start + 6], path, 'any')


def track_entries(data, seg, codec):
    """The TrackEntry elements of `codec` in the file."""
    entries = find_all(data, seg.data, min(seg.end, len(data)), {ID_TRACKENTRY})
    return [t for t in entries
            if any(c.id == 0x86 and data[c.data:c.end] == codec.encode() for c in scan(data, t.data, t.end))]


def short_records(suite, corpus):
    """Configuration records cut short or with counts that lie, in real files. The files must
    open; a track whose record no longer describes it is left out or described from the rest of
    its settings, and the other tracks play."""
    for name, codec, cuts in (('av1.mkv', 'V_AV1', (0, 4, 6)), ('hevc_pcm.mkv', 'V_MPEGH/ISO/HEVC', (12, 22, 30)),
                              ('h264_aac_srt.mkv', 'A_AAC', (0,)), ('alac_pcm_be.mkv', 'A_ALAC', (12, 22))):
        path = os.path.join(corpus, name)
        if not os.path.exists(path):
            continue
        data = open(path, 'rb').read()
        seg = segment_of(data)
        base = name.replace('.', '_')
        for entry in track_entries(data, seg, codec):
            for record in (c for c in scan(data, entry.data, entry.end) if c.id == ID_CODECPRIVATE):
                for cut in cuts:
                    if record.size - cut >= 2:
                        suite.add('%s_record_cut_to_%d' % (base, cut), shortened(data, record, cut), path, 'opens:-1')
                payload = bytearray(data[record.data:record.end])
                if codec == 'V_MPEGH/ISO/HEVC' and len(payload) > 26:
                    payload[22] = 0xFF              # more arrays than there are
                    payload[24:26] = b'\xff\xff'  # and the first with more units than it holds
                elif codec == 'A_AAC':
                    payload[:2] = b'\xff\xff'     # an escaped object type and a rate index past the table
                elif codec == 'A_ALAC' and len(payload) >= 24:
                    payload[5] = payload[9] = 0xFF  # bit depth and channels no decoder takes
                else:
                    continue
                suite.add('%s_record_garbled' % base, with_payload(data, record, bytes(payload)), path, 'opens:-1')


# ---- Crafted files ----------------------------------------------------------------------------

def header(doc='matroska'):
    return el(ID_EBML, uint(0x4286, 1) + uint(0x42F7, 1) + text(0x4282, doc) + uint(0x4287, 4) + uint(0x4285, 2))


def info_payload(scale=1000000):
    return uint(ID_TCSCALE, scale, 8) + text(0x4D80, 'malformed')


def info(scale=1000000):
    return el(ID_INFO, info_payload(scale))


def track(number, codec, type=1, extra=b''):
    return el(ID_TRACKENTRY, uint(0xD7, number) + uint(0x73C5, number) + uint(0x83, type) + text(0x86, codec) + extra)


def tracks_payload():
    """A video, an audio and a subtitle track (numbers 1, 2 and 3)."""
    video = track(1, 'V_VP8', 1, el(0xE0, uint(0xB0, 320) + uint(0xBA, 240)))
    audio = track(2, 'A_PCM/INT/LIT', 2, el(0xE1, el(0xB5, b'\x47\x3b\x80\x00') + uint(0x9F, 2) + uint(0x6264, 16)))
    return video + audio + track(3, 'S_TEXT/ASS', 0x11)


def tracks():
    return el(ID_TRACKS, tracks_payload())


def block(track, time, payload=b'\x00' * 16, flags=0x80):
    return el(ID_SIMPLEBLOCK, vint(track) + (time & 0xFFFF).to_bytes(2, 'big') + bytes([flags]) + payload)


def cluster(timecode, blocks, timecode_first=True):
    tc = uint(ID_TIMECODE, timecode)
    return el(ID_CLUSTER, (tc + blocks) if timecode_first else (blocks + tc))


def segment(children, unknown_size=False):
    payload = b''.join(children)
    return id_bytes(ID_SEGMENT) + (unknown(8) if unknown_size else vint(len(payload), 8)) + payload


def seekhead(entries):
    """A SeekHead with 8-byte positions: [(id, position)]."""
    return el(ID_SEEKHEAD, b''.join(el(ID_SEEK, el(ID_SEEKID, id_bytes(i)) + uint(ID_SEEKPOS, p, 8)) for i, p in entries))


def indexed(level1):
    """Info and Tracks behind a SeekHead that names every element of `level1` [(id, bytes)]."""
    head = info() + tracks()
    size = len(seekhead([(i, 0) for i, _ in level1]))
    entries, at = [], size + len(head)
    for i, b in level1:
        entries.append((i, at))
        at += len(b)
    return header() + segment([seekhead(entries), head] + [b for _, b in level1] +
                              [cluster(0, block(1, 0) + block(2, 0))])


def two_blocks():
    return cluster(0, block(1, 0) + block(2, 0))


def crafted(suite, scale):
    body = [info(), tracks()]
    million = max(1000, int(1000000 * scale))
    # Huge sizes that the data does not hold: a codec private, an attachment, a block.
    huge_private = track(3, 'V_MPEG4/ISO/AVC', 1, id_bytes(ID_CODECPRIVATE) + vint(0x7FFFFFFF, 4) + b'\x01\x64')
    suite.add('huge_codec_private', header() + segment([info(), el(ID_TRACKS, huge_private)]), '-', 'opens:0')
    attachment = el(ID_ATTACHEDFILE, text(ID_FILEMIME, 'application/x-truetype-font') + text(ID_FILENAME, 'f.ttf') +
                    id_bytes(ID_FILEDATA) + vint(3 << 30, 8) + b'\0' * 32)
    suite.add('huge_attachment', indexed([(ID_ATTACHMENTS, el(ID_ATTACHMENTS, attachment))]), '-', 'opens:2')
    suite.add('huge_block', header() + segment(body + [
        el(ID_CLUSTER, uint(ID_TIMECODE, 0) + id_bytes(ID_SIMPLEBLOCK) + vint(1 << 40, 8) + b'\x81\x00\x00\x80' + b'\x00' * 8)]),
        '-', 'any')
    suite.add('huge_lace_sizes', header() + segment(body + [cluster(0,
        el(ID_SIMPLEBLOCK, b'\x81\x00\x00\x82' + b'\x03' + b'\xff' * 40 + b'\x00' * 8) +   # Xiph, sizes past the block
        el(ID_SIMPLEBLOCK, b'\x81\x00\x00\x86' + b'\x02' + vint(1 << 50) + b'\x00' * 8) +  # EBML, a huge first size
        block(1, 10))]), '-', 'opens:1')

    # Deeply nested masters: chapters far deeper than any file has, unknown masters inside
    # masters, a TrackEntry inside a TrackEntry.
    atom = el(ID_ATOM, el(ID_DISPLAY, text(ID_CHAPSTRING, 'deepest')))
    for _ in range(3000):
        atom = el(ID_ATOM, uint(0x91, 1) + atom)
    suite.add('deep_chapters', indexed([(ID_CHAPTERS, el(ID_CHAPTERS, el(ID_EDITION, atom)))]), '-', 'opens:2')
    nested = b''
    for _ in range(20000):
        nested = el(0x4F00, nested)  # an ID no parser knows, as a master of itself
    suite.add('deep_unknown_masters', header() + segment(body + [nested, two_blocks()]), '-', 'opens:2')
    inner = track(1, 'V_VP8')
    for _ in range(2000):
        inner = el(ID_TRACKENTRY, inner)
    suite.add('deep_track_entries', header() + segment([info(), el(ID_TRACKS, inner), two_blocks()]), '-', 'any')

    # Millions of tiny elements: Voids between the headers and the clusters, empty cue points,
    # empty track entries.
    suite.add('million_voids', header() + segment(body + [b'\xec\x80' * million, two_blocks()]), '-', 'opens:2')
    suite.add('million_cue_points', header() + segment(body + [el(ID_CUES, b'\xbb\x80' * million), two_blocks()]),
              '-', 'opens:2')
    suite.add('million_track_entries', header() + segment([info(), el(ID_TRACKS, tracks_payload() + b'\xae\x80' * million),
                                                           two_blocks()]), '-', 'any')
    suite.add('million_blocks_of_another_track', header() + segment(body + [
        cluster(0, block(1, 0) + block(9, 0, b'') * (million // 10) + block(2, 1))]), '-', 'opens:2')

    # Clusters without blocks; blocks before the cluster's Timecode and clusters without one.
    suite.add('empty_clusters', header() + segment(body + [el(ID_CLUSTER, b'')] * (million // 200) + [cluster(7, b'')] * (million // 200) +
                                                  [cluster(9, block(1, 0) + block(2, 0))]), '-', 'opens:2')
    suite.add('blocks_before_timecode', header() + segment(body + [cluster(100, block(1, 0) + block(2, 0), False),
                                                                  el(ID_CLUSTER, block(1, 5) + block(2, 5))]),
              '-', 'opens:4')
    # A TimecodeScale of 0 and one so large that times overflow.
    suite.add('timecodescale_0', header() + segment([info(0), tracks(), cluster(1000, block(1, 0)), cluster(2000, block(1, -5))]),
              '-', 'opens:2')
    suite.add('timecodescale_huge', header() + segment([info((1 << 64) - 1), tracks(), cluster((1 << 64) - 1, block(1, 0x7FFF)),
                                                        cluster(1 << 63, block(1, -0x8000))]), '-', 'opens:2')
    # Unknown sizes where they are not allowed, sizes past the parent.
    suite.add('unknown_size_block', header() + segment(body + [cluster(0, id_bytes(ID_SIMPLEBLOCK) + unknown(1) +
                                                                          b'\x81\x00\x00\x80' + b'\x00' * 20)]), '-', 'any')
    suite.add('unknown_size_everything', header() + segment([id_bytes(ID_INFO) + unknown(8) + info_payload(),
                                                             id_bytes(ID_TRACKS) + unknown(8), two_blocks()], True), '-', 'any')
    suite.add('block_past_cluster', header() + segment(body + [
        el(ID_CLUSTER, uint(ID_TIMECODE, 0) + id_bytes(ID_SIMPLEBLOCK) + vint(60) + b'\x81\x00\x00\x80' + b'\x00' * 10),
        two_blocks()]), '-', 'any')
    # SeekHead entries outside the file, at themselves, at the wrong element; cues outside.
    head = info() + tracks()
    for name, target in (('seek_outside_file', 1 << 40), ('seek_at_itself', 0), ('seek_at_cluster', None)):
        sh = seekhead([(ID_SEEKHEAD, 0), (ID_CUES, 0), (ID_CHAPTERS, 0), (ID_ATTACHMENTS, 0), (ID_CLUSTER, 0)])
        position = len(sh) + len(head) if target is None else target
        sh = seekhead([(ID_SEEKHEAD, position), (ID_CUES, position), (ID_CHAPTERS, position),
                       (ID_ATTACHMENTS, position), (ID_CLUSTER, position if target is None else 0)])
        suite.add(name, header() + segment([sh, head, two_blocks()]), '-', 'opens:2' if target is None else 'any')
    cues = el(ID_CUES, el(ID_CUEPOINT, uint(ID_CUETIME, 0) + el(ID_CUETRACKPOS, uint(ID_CUETRACK, 1) +
                                                                  uint(ID_CUECLUSTERPOS, (1 << 64) - 1))))
    suite.add('cue_outside_file', header() + segment(body + [cues, two_blocks()]), '-', 'opens:2')
    # A zlib-compressed AAC configuration (the codec private data's scope) that does not inflate:
    # cut short, its checksum broken, no zlib at all, a bomb past the reader's 64 MiB cap. The
    # AAC track cannot be described and is left out; the PCM track beside it plays.
    encoded = el(0x6D80, el(0x6240, uint(0x5032, 2) + el(0x5034, uint(0x4254, 0))))
    sound = zlib.compress(b'\x11\x90')  # AAC-LC, 48 kHz, stereo
    pcm = track(2, 'A_PCM/INT/LIT', 2, el(0xE1, el(0xB5, b'\x47\x3b\x80\x00') + uint(0x9F, 2) + uint(0x6264, 16)))
    for what, private in (('cut_short', sound[:len(sound) // 2]), ('checksum_broken', sound[:-2] + b'\0\0'),
                          ('not_zlib', b'\x65\x88\x84\x21'), ('bomb', zlib.compress(bytes((64 << 20) + 1), 9))):
        aac = track(4, 'A_AAC', 2, el(ID_CODECPRIVATE, private) +
                    el(0xE1, el(0xB5, b'\x47\x3b\x80\x00') + uint(0x9F, 2)) + encoded)
        blocks = b''.join(block(2, t * 20, bytes(3840)) + block(4, t * 20, b'\x21\x10\x05\x00') for t in range(5))
        suite.add('zlib_codec_private_%s' % what, header() + segment([info(), el(ID_TRACKS, pcm + aac), cluster(0, blocks)]),
                  '-', 'opens:-1')
    # Not a document this reader takes, and nothing at all.
    suite.add('webm_read_version_3', el(ID_EBML, text(0x4282, 'webm') + uint(0x4285, 3)) + segment(body), '-', 'any')
    suite.add('empty', b'', '-', 'any')
    suite.add('only_ebml_id', id_bytes(ID_EBML), '-', 'any')


def plays_nothing(path):
    """A corpus file none of whose tracks the source makes a stream for (tests/corpus/without_output.tsv):
    its damaged copies could only be refused, so it makes no cases."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools', 'mkvsource', 'tests'))
    from oracle_differences import nothing_to_play
    with open(path + '.json') as f:
        return nothing_to_play(os.path.basename(path), json.load(f))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit('usage: make-malformed.py OUTDIR CORPUSDIR [SCALE]')
    out, corpus = sys.argv[1], os.path.abspath(sys.argv[2])
    scale = float(sys.argv[3]) if len(sys.argv) == 4 else 1.0
    os.makedirs(out, exist_ok=True)
    for f in os.listdir(out):
        if f.endswith('.mkv') or f == 'manifest.tsv':
            os.remove(os.path.join(out, f))
    suite = Suite(out)
    rng = random.Random(14)
    for name in sorted(os.listdir(corpus)):
        if name.endswith('.mkv') or name.endswith('.webm'):
            if plays_nothing(os.path.join(corpus, name)):
                continue
            from_corpus(suite, os.path.join(corpus, name), rng)
    decoded_frame_damage(suite, corpus)
    short_records(suite, corpus)
    crafted(suite, scale)
    suite.finish()
    print('make-malformed: %d files in %s' % (len(suite.lines), out))


if __name__ == '__main__':
    main()
