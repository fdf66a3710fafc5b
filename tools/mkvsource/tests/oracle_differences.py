"""The samples of `mkvsource samples --format csv` against a corpus file's oracle, with the known
differences between the source and ffmpeg stated in one place (tests/corpus/README.md).

Used by corpus_check.py (the tool's native tests) and scripts/compare-samples.py (the Windows end
to end run). The comparison itself is scripts/compare-frames.py, in its tool-CSV mode.

The known differences:
- times count from the file's first cluster (the oracle keeps the block times);
- ffmpeg moves an Opus track back by its CodecDelay (in whole ms of its time base);
- ffmpeg steps the frames inside a lace in whole units of its time base (the track's DefaultDuration
  or the block's span divided and truncated), the source spaces them exactly: the times of a laced
  track are compared within (frames per block) x (time base), never less than 1 ms;
- a laced track without DefaultDuration (Vorbis) gets times and durations inside its laces from
  ffmpeg's codec parser, the source shares the block's span evenly: only the first frame of each
  block is compared for its time, and no duration;
- the last frame of an audio track: a BlockDuration that trims it (with DiscardPadding) is what
  the source gives, ffmpeg gives the codec's whole frame: its duration is not compared;
- a Vorbis track may start with its three header packets, which the oracle has in CodecPrivate
  only: they must then be exactly the CodecPrivate's packets;
- an audio or subtitle frame that ends at or before the file's start may be left out;
- the tracks of tests/corpus/without_output.tsv (codecs the source does not map yet) have no
  stream; a file all of whose tracks are listed is refused (MF_E_INVALID_FILE_FORMAT). MPEG-1/2
  video without CodecPrivate, as ffmpeg writes it in mpeg2_ac3.mkv, is described from the sequence
  header of its first frame and has a stream like any other track;
- H.264 and HEVC samples are Annex B (the Media Foundation subtypes MFVideoFormat_H264/_HEVC): the
  oracle side is converted with the stated rule (delivered_oracle below, also the C++ corpus
  tests' oracle): every NAL unit behind a 00 00 00 01 start code instead of its length, and the
  configuration record's parameter sets (H.264: SPS then PPS; HEVC: VPS, SPS, PPS), each behind a
  start code, in front of every key frame;
- big-endian PCM (A_PCM/INT/BIG) is delivered little-endian (MFAudioFormat_PCM): the oracle's
  packets are byte-swapped per sample the same way.

As a command, `oracle_differences.py delivered-oracle FILE [OUT.csv]` writes FILE's oracle in the
layout the source delivers (to standard output without OUT); `oracle_differences.py
nothing-to-play FILE` exits 0 when every track of FILE (from FILE.json) is listed without a
stream, 1 when some track has one.
"""
import csv
import io
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "corpus"))
import rewrite_mkv  # noqa: E402

WITHOUT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "corpus",
                              "without_output.tsv")


def read_without_output(path=WITHOUT_OUTPUT):
    """(file name, track number) -> why, for the tracks the source makes no stream for."""
    rows = {}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, track, why = line.split("\t", 2)
            rows[(name, int(track))] = why
    return rows


# Tracks for which the source makes no stream, and why (tests/corpus/without_output.tsv).
KNOWN_WITHOUT_STREAM = read_without_output()


def nothing_to_play(name, facts):
    """Whether no track of the file (mkvmerge -J facts) has a stream: the source refuses it."""
    return all((name, t["properties"]["number"]) in KNOWN_WITHOUT_STREAM for t in facts["tracks"])


def cluster_facts(path):
    """(first cluster's timestamp in ms, last cluster's in ms, whether the file has cue points)"""
    info = subprocess.run(["mkvinfo", "-a", path], capture_output=True, text=True, timeout=60).stdout
    stamps = [(int(h) * 3600 + int(m) * 60 + int(s)) * 1000 + int(frac.ljust(9, "0")) / 1e6
              for h, m, s, frac in re.findall(r"Cluster timestamp: (\d+):(\d+):(\d+)\.(\d+)", info)]
    return (stamps[0] if stamps else 0.0), (stamps[-1] if stamps else 0.0), "Cue point" in info


def xiph_packets(private_hex):
    """The packets of a Xiph-laced CodecPrivate (Vorbis headers)."""
    data = bytes.fromhex(private_hex)
    count, at, sizes = data[0] + 1, 1, []
    for _ in range(count - 1):
        size = 0
        while data[at] == 255:
            size += 255
            at += 1
        size += data[at]
        at += 1
        sizes.append(size)
    packets = []
    for size in sizes:
        packets.append(data[at:at + size])
        at += size
    packets.append(data[at:])
    return packets


def largest_laces(path):
    """track number -> the most frames any of its blocks holds."""
    data = open(path, "rb").read()
    most = {}

    def walk(nodes):
        for n in nodes:
            if n.eid in (rewrite_mkv.SIMPLE_BLOCK, rewrite_mkv.BLOCK):
                _, track, _, frames = rewrite_mkv.split_block(n.data)
                most[track] = max(most.get(track, 0), len(frames))
            elif n.children is not None:
                walk(n.children)

    walk(rewrite_mkv.parse(data, 0, len(data), lenient=True))
    return most


def crc32(data):
    return f"{zlib.crc32(data) & 0xffffffff:08x}"


# Codec IDs whose samples the source delivers in Annex B form.
ANNEX_B_CODECS = ("V_MPEG4/ISO/AVC", "V_MPEGH/ISO/HEVC")
START_CODE = b"\x00\x00\x00\x01"
BIG_ENDIAN_PCM = "A_PCM/INT/BIG"


def _units(data, at, count):
    """`count` units behind 16-bit lengths from `at`; stops at the first that is not whole."""
    units = []
    for _ in range(count):
        if len(data) - at < 2:
            break
        length = int.from_bytes(data[at:at + 2], "big")
        if len(data) - at - 2 < length:
            break
        if length:
            units.append(data[at + 2:at + 2 + length])
        at += 2 + length
    else:
        return units, at, True
    return units, at, False


def annex_b_layout(codec_id, private):
    """(NAL length size, the parameter sets in Annex B form) of a configuration record, or None."""
    if codec_id == "V_MPEG4/ISO/AVC":
        if len(private) < 5 or private[0] != 1:
            return None
        sps, pps = [], []
        if len(private) > 5:
            sps, at, whole = _units(private, 6, private[5] & 0x1F)
            if whole and at < len(private):
                pps, _, _ = _units(private, at + 1, private[at])
        return (private[4] & 3) + 1, b"".join(START_CODE + u for u in sps + pps)
    if len(private) < 22:
        return None
    sets = {32: [], 33: [], 34: []}
    at = 23
    for _ in range(private[22] if len(private) >= 23 else 0):
        if len(private) - at < 3:
            break
        unit_type, count = private[at] & 0x3F, int.from_bytes(private[at + 1:at + 3], "big")
        units, at, whole = _units(private, at + 3, count)
        if unit_type in sets:
            sets[unit_type] += units
        if not whole:
            break
    return (private[21] & 3) + 1, b"".join(START_CODE + u for t in (32, 33, 34) for u in sets[t])


def laid_out(packet, length_size, parameter_sets, key):
    """A length-prefixed frame as the source delivers it: start codes, parameter sets before a key
    frame; a zero length is nothing, a length past the frame ends it."""
    out = bytearray(parameter_sets if key else b"")
    at = 0
    while len(packet) - at >= length_size:
        length = int.from_bytes(packet[at:at + length_size], "big")
        at += length_size
        if length > len(packet) - at:
            break
        if length:
            out += START_CODE + packet[at:at + length]
        at += length
    return bytes(out)


def _packets(path, stream_index):
    """(data, key) of every packet of one ffmpeg stream, in order (ffprobe's hex dump)."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", str(stream_index), "-show_packets",
                            "-show_data", "-show_entries", "packet=size,flags,data", "-of", "json", path],
                           capture_output=True, text=True, timeout=120, check=True)
    packets = []
    for packet in json.loads(probe.stdout).get("packets", []):
        data = bytes.fromhex("".join(line[10:49].replace(" ", "") for line in packet.get("data", "").splitlines()
                                     if line.strip()))
        if len(data) != int(packet["size"]):
            raise RuntimeError(f"{path}: ffprobe's dump of a packet has {len(data)} bytes, not {packet['size']}")
        packets.append((data, "K" in packet.get("flags", "")))
    return packets


def byte_swapped(packet, sample_bytes):
    """Big-endian PCM as the source delivers it: every whole sample's bytes reversed."""
    whole = len(packet) - len(packet) % sample_bytes
    out = bytearray(packet)
    for at in range(0, whole, sample_bytes):
        out[at:at + sample_bytes] = packet[at:at + sample_bytes][::-1]
    return bytes(out)


def _relaid(properties):
    """How the source lays out a track's frames, as a function of (packet, key), or None when it
    delivers them as stored."""
    codec = properties.get("codec_id")
    if codec in ANNEX_B_CODECS:
        layout = annex_b_layout(codec, bytes.fromhex(properties.get("codec_private_data", "")))
        if layout is not None:
            return lambda data, key: laid_out(data, layout[0], layout[1], key)
    if codec == BIG_ENDIAN_PCM:
        bits = properties.get("audio_bits_per_sample") or 16
        if bits > 8:
            return lambda data, key: byte_swapped(data, (bits + 7) // 8)
    return None


def delivered_oracle_text(path, facts=None):
    """PATH's oracle CSV (PATH.oracle.csv) in the layout the source delivers: the rows of H.264 and
    HEVC tracks get the size and CRC-32 of their packet laid out as Annex B, those of big-endian
    PCM the CRC-32 of their packet byte-swapped."""
    if facts is None:
        with open(path + ".json") as f:
            facts = json.load(f)
    with open(path + ".oracle.csv", newline="") as f:
        rows = list(csv.DictReader(f))
        fields = list(rows[0].keys()) if rows else ["track", "pts_ms", "duration_ms", "size", "crc32"]
    for stream_index, track in enumerate(facts["tracks"]):
        p = track["properties"]
        relaid = _relaid(p)
        if relaid is None:
            continue
        packets = iter(_packets(path, stream_index))
        for row in rows:
            if int(row["track"]) != p["number"]:
                continue
            data, key = next(packets)
            if len(data) != int(row["size"]) or crc32(data) != row["crc32"]:
                raise RuntimeError(f"{path}: ffprobe's packets of track {p['number']} differ from the oracle's")
            out = relaid(data, key)
            row["size"], row["crc32"] = str(len(out)), crc32(out)
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=fields, lineterminator="\n")
    writer.writeheader()
    writer.writerows(rows)
    return text.getvalue()


def has_annex_b_track(facts):
    """Whether any track of the file is delivered otherwise than stored."""
    return any(_relaid(t["properties"]) is not None for t in facts["tracks"])


def compare_options(name, facts, rows_of_track, first_ms, path=None):
    """The known differences of this file as compare-frames.py options. rows_of_track(number) is
    the list of the samples delivered for a track (dict rows of the tool's CSV)."""
    options = ["--offset-ms", f"{-first_ms:g}"]
    tracks = []
    laces = largest_laces(path) if path else {}
    time_base_ms = facts["container"]["properties"].get("timestamp_scale", 1000000) / 1e6
    for track in facts["tracks"]:
        p = track["properties"]
        number = p["number"]
        if (name, number) in KNOWN_WITHOUT_STREAM:
            continue
        tracks.append(str(number))
        if laces.get(number, 1) > 1:
            options += ["--tolerance", f"{number}:{max(1.0, laces[number] * time_base_ms):g}"]
            if not p.get("default_duration"):
                options += ["--no-durations", str(number), "--block-times-only", str(number)]
        if track["type"] == "audio":
            options += ["--no-last-duration", str(number)]
        if p["codec_id"] == "A_OPUS" and p.get("codec_delay"):
            # ffmpeg's time base is 1 ms: the delay is rounded half up.
            delay_ms = math.floor(p["codec_delay"] / 1e6 + 0.5)
            options += ["--track-offset", f"{number}:{delay_ms - first_ms:g}",
                        "--tolerance", f"{number}:0.5"]
        rows = rows_of_track(number)
        if p["codec_id"] == "A_VORBIS" and p.get("codec_private_data"):
            headers = xiph_packets(p["codec_private_data"])
            leading = [(int(r["size"]), r["crc32"]) for r in rows[:3]]
            if leading == [(len(h), crc32(h)) for h in headers]:
                options += ["--extra-leading", f"{number}:3"]
    if path and "--block-times-only" in options:
        options += ["--media", path]
    options += ["--tracks", ",".join(tracks)]
    return options


def skipped_before_start(oracle_path, track, first_ms):
    """Oracle frames of an audio/subtitle track that end at or before the file's start."""
    count = 0
    with open(oracle_path, newline="") as f:
        for row in csv.DictReader(f):
            if int(row["track"]) != track or row["pts_ms"] == "":
                continue
            if float(row["pts_ms"]) - first_ms + float(row["duration_ms"]) <= 0 and float(row["duration_ms"]) > 0:
                count += 1
            else:
                break
    return count


def compare_with_oracle(compare, path, name, facts, delivered_path, rows_of_track, first_ms):
    """Runs compare-frames.py (COMPARE) on the oracle of PATH and the tool's CSV at DELIVERED_PATH
    with this file's known differences. Returns (the options, compare-frames.py's CompletedProcess)."""
    options = compare_options(name, facts, rows_of_track, first_ms, path)
    oracle_path = path + ".oracle.csv"
    converted = None
    if has_annex_b_track(facts):
        converted = tempfile.NamedTemporaryFile("w", suffix=".oracle.csv", delete=False)
        with converted:
            converted.write(delivered_oracle_text(path, facts))
        oracle_path = converted.name
    try:
        return options, _compare(compare, path, oracle_path, facts, delivered_path, options, first_ms)
    finally:
        if converted:
            os.unlink(converted.name)


def _compare(compare, path, oracle_path, facts, delivered_path, options, first_ms):
    compared = subprocess.run([sys.executable, compare, oracle_path, delivered_path, *options],
                              capture_output=True, text=True, timeout=120)
    if compared.returncode == 1:
        # Frames that end before the file's start may be left out: retry without them.
        stated = []
        for track in facts["tracks"]:
            if track["type"] != "video":
                n = skipped_before_start(oracle_path, track["properties"]["number"], first_ms)
                if n:
                    stated += ["--skip-track-frames", f"{track['properties']['number']}:{n}"]
        if stated:
            compared = subprocess.run([sys.executable, compare, oracle_path, delivered_path, *options,
                                       *stated], capture_output=True, text=True, timeout=120)
    return compared


def main(argv):
    if len(argv) in (2, 3) and argv[0] == "delivered-oracle":
        text = delivered_oracle_text(argv[1])
        if len(argv) == 3:
            with open(argv[2], "w") as f:
                f.write(text)
        else:
            sys.stdout.write(text)
        return 0
    if len(argv) == 2 and argv[0] == "nothing-to-play":
        with open(argv[1] + ".json") as f:
            return 0 if nothing_to_play(os.path.basename(argv[1]), json.load(f)) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
