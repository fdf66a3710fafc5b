"""The samples of `mkvsource samples --format csv` against a corpus file's oracle, with the known
differences between the source and ffmpeg stated in one place (tests/corpus/README.md).

Used by corpus_check.py (the tool's native tests) and scripts/compare-samples.py (the Windows end
to end run). The comparison itself is scripts/compare-frames.py, in its tool-CSV mode.

The known differences:
- times count from the file's first cluster (the oracle keeps the block times);
- ffmpeg moves an Opus track back by its CodecDelay (in whole ms of its time base);
- in a lace only the first frame is a clean point, and ffmpeg and the source space the others by
  different rules: audio times are compared for key frames only (the demux core's own tests cover
  lace timing);
- a Vorbis track may start with its three header packets, which the oracle has in CodecPrivate
  only: they must then be exactly the CodecPrivate's packets;
- an audio or subtitle frame that ends at or before the file's start may be left out.
(MPEG-1/2 video without CodecPrivate, as ffmpeg writes it in mpeg2_ac3.mkv, is described from the
sequence header of its first frame and has a stream like any other track.)
"""
import csv
import math
import re
import subprocess
import sys
import zlib

# Tracks for which the source makes no stream, and why (none at present).
KNOWN_WITHOUT_STREAM = {}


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


def crc32(data):
    return f"{zlib.crc32(data) & 0xffffffff:08x}"


def compare_options(name, facts, rows_of_track, first_ms):
    """The known differences of this file as compare-frames.py options. rows_of_track(number) is
    the list of the samples delivered for a track (dict rows of the tool's CSV)."""
    options = ["--offset-ms", f"{-first_ms:g}"]
    tracks = []
    for track in facts["tracks"]:
        p = track["properties"]
        number = p["number"]
        if (name, number) in KNOWN_WITHOUT_STREAM:
            continue
        tracks.append(str(number))
        if track["type"] == "audio":
            options += ["--key-times-only", str(number)]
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
    options = compare_options(name, facts, rows_of_track, first_ms)
    compared = subprocess.run([sys.executable, compare, path + ".oracle.csv", delivered_path, *options],
                              capture_output=True, text=True, timeout=120)
    if compared.returncode == 1:
        # Frames that end before the file's start may be left out: retry without them.
        stated = []
        for track in facts["tracks"]:
            if track["type"] != "video":
                n = skipped_before_start(path + ".oracle.csv", track["properties"]["number"], first_ms)
                if n:
                    stated += ["--skip-track-frames", f"{track['properties']['number']}:{n}"]
        if stated:
            compared = subprocess.run([sys.executable, compare, path + ".oracle.csv", delivered_path, *options,
                                       *stated], capture_output=True, text=True, timeout=120)
    return options, compared
