#!/usr/bin/env python3
"""One corpus file through the mkvsource tool, natively, against what ffmpeg and mkvmerge say.

usage: corpus_check.py TOOL COMPARE_FRAMES FILE...            info, samples and single seeks
       corpus_check.py --seek-sequence TOOL COMPARE_FRAMES FILE...  every seek in one run

- info: every track the source offers is a stream with its track number, major type, codec,
  picture size or channels and rate as mkvmerge reports them; the first video and the first audio
  stream are selected, no other; the duration is the file's.
- samples --format csv, per track, equals the oracle (scripts/compare-frames.py), with the known
  differences stated here:
  * times count from the file's first cluster (the oracle keeps the block times);
  * ffmpeg moves an Opus track back by its CodecDelay (in whole ms of its time base);
  * in a lace only the first frame is a clean point, and ffmpeg and the source space the others
    by different rules: audio times are compared for key frames only (the demux core's own tests
    cover lace timing);
  * a Vorbis track may start with its three header packets, which the oracle has in CodecPrivate
    only: they must then be exactly the CodecPrivate's packets;
  * an audio or subtitle frame that ends at or before the file's start may be left out;
  * mpeg2_ac3.mkv's MPEG-2 track has no CodecPrivate, so it has no media type and no stream;
  * a file without cues has the duration of its cluster index: up to its last cluster's start.
- seek: at each target the source reports the target as the position reached; the index stream
  (first video, else first audio) restarts at the last key frame at or before the target (video)
  or at a frame at or before it (audio); every stream's first sample is one of the frames of a
  whole run. Each target is first sought in a run of its own (from the stopped source), then,
  with --seek-sequence, all of them one after the other in one run of a started source.
"""
import json
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from toolrun import Checks, parse_seek, run, samples_by_stream  # noqa: E402

# Tracks for which the source makes no stream, and why.
KNOWN_WITHOUT_STREAM = {("mpeg2_ac3.mkv", 1): "MPEG-2 video without CodecPrivate (no sequence header)"}

# The tool's codec name for each Matroska codec ID (prefixes end in '/').
CODECS = {
    "V_MPEG4/ISO/AVC": "H.264/AVC", "V_MPEGH/ISO/HEVC": "H.265/HEVC", "V_VP8": "VP8", "V_VP9": "VP9",
    "V_MPEG4/ISO/ASP": "MPEG-4 Part 2", "V_THEORA": "Theora", "V_MPEG2": "MPEG-2 video",
    "A_AAC": "AAC", "A_AC3": "AC-3", "A_DTS": "DTS", "A_MPEG/L3": "MPEG audio layer 3 (MP3)",
    "A_VORBIS": "Vorbis", "A_OPUS": "Opus", "A_FLAC": "FLAC", "A_PCM/INT/LIT": "PCM",
    "S_TEXT/UTF8": "SubRip/UTF-8 text", "S_TEXT/ASS": "Advanced SubStation Alpha",
}
MAJOR_TYPES = {"video": "video", "audio": "audio", "subtitles": "subtitle"}
# In one run, forward and back; the corpus files are 3 s long.
SEEK_TARGETS_S = [0.5, 1.3, 2.2, 2.9, 1.0, 2.5]
UNITS_PER_S = 10_000_000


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
    import zlib
    return f"{zlib.crc32(data) & 0xffffffff:08x}"


def check_info(checks, name, facts, info, clusters):
    by_track = {s["track"]: s for s in info["streams"]}
    expected_streams = 0
    first_video = first_audio = None
    for track in facts["tracks"]:
        p = track["properties"]
        number = p["number"]
        where = f"track {number} ({p['codec_id']})"
        if (name, number) in KNOWN_WITHOUT_STREAM:
            checks.expect(number not in by_track, f"{where}: a stream although the source has no media type for it")
            continue
        expected_streams += 1
        stream = by_track.get(number)
        if not checks.expect(stream is not None, f"{where}: no stream"):
            continue
        checks.expect(stream["major_type"] == MAJOR_TYPES[track["type"]],
                      f"{where}: major type {stream['major_type']}, expected {MAJOR_TYPES[track['type']]}")
        codec = CODECS.get(p["codec_id"])
        checks.expect(codec is not None and stream["codec"] == codec,
                      f"{where}: codec {stream['codec']!r}, expected {codec!r}")
        if track["type"] == "video":
            width, height = (int(v) for v in p["pixel_dimensions"].split("x"))
            checks.expect((stream.get("width"), stream.get("height")) == (width, height),
                          f"{where}: picture {stream.get('width')}x{stream.get('height')}, expected {width}x{height}")
            first_video = first_video if first_video is not None else stream["index"]
        if track["type"] == "audio":
            checks.expect(stream.get("channels") == p["audio_channels"],
                          f"{where}: {stream.get('channels')} channels, expected {p['audio_channels']}")
            checks.expect(stream.get("sample_rate") == int(p["audio_sampling_frequency"]),
                          f"{where}: {stream.get('sample_rate')} Hz, expected {p['audio_sampling_frequency']}")
    for s in info["streams"]:
        if s["major_type"] == "audio" and first_audio is None:
            first_audio = s["index"]
    checks.expect(len(info["streams"]) == expected_streams,
                  f"{len(info['streams'])} streams, expected {expected_streams}")
    for s in info["streams"]:
        checks.expect(s["selected"] == (s["index"] in (first_video, first_audio)),
                      f"stream {s['index']}: selected is {s['selected']}, expected only the first video and audio")
    duration_ns = facts["container"]["properties"].get("duration")
    first_ms, last_ms, has_cues = clusters
    if not has_cues:
        # Without cues the demux core indexes the clusters and takes the duration from the last
        # cluster's start, whatever the file's Duration says.
        duration_ns = round((last_ms - first_ms) * 1e6)
    if duration_ns:
        checks.expect(info["duration"] is not None and abs(info["duration"] * 100 - duration_ns) <= 1_000_000,
                      f"duration {info['duration']} x 100 ns, the file says {duration_ns} ns")


def compare_options(name, facts, info, delivered, first_ms):
    """The known differences of this file as compare-frames.py options."""
    options = ["--offset-ms", f"{-first_ms:g}"]
    stream_of_track = {s["track"]: s["index"] for s in info["streams"]}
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
        rows = delivered.get(stream_of_track.get(number), [])
        if p["codec_id"] == "A_VORBIS" and p.get("codec_private_data"):
            headers = xiph_packets(p["codec_private_data"])
            leading = [(int(r["size"]), r["crc32"]) for r in rows[:3]]
            if leading == [(len(h), crc32(h)) for h in headers]:
                options += ["--extra-leading", f"{number}:3"]
    options += ["--tracks", ",".join(tracks)]
    return options


def skipped_before_start(oracle_path, track, first_ms):
    """Oracle frames of an audio/subtitle track that end at or before the file's start."""
    import csv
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


def check_samples(checks, tool, compare, path, name, facts, info, first_ms):
    result = run(tool, "samples", path, "--format", "csv")
    if not checks.expect(result.status == 0, result.describe()):
        return None
    delivered = samples_by_stream(result.out)
    delivered_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"mkvsource-{os.getpid()}-{name}.csv")
    with open(delivered_path, "w") as f:
        f.write(result.out)
    try:
        options = compare_options(name, facts, info, delivered, first_ms)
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
        print(f"compare-frames {' '.join(options)}: {compared.stdout.strip().splitlines()[-1] if compared.stdout else ''}")
        checks.expect(compared.returncode == 0, f"samples differ from the oracle:\n{compared.stdout}{compared.stderr}")
    finally:
        os.unlink(delivered_path)
    return delivered


def check_seeks(checks, tool, path, info, delivered, sequence):
    """Every seek restarts the index stream at the last key frame at or before the target (video;
    the corpus files have a cue point on every video key frame, or no cues and a cluster index)
    or at a frame at or before it (audio); every stream's first sample is a frame of the whole run
    (a Vorbis stream may start with its header packets again)."""
    targets = [t for t in SEEK_TARGETS_S if info["duration"] is None or t * UNITS_PER_S < info["duration"]]
    if sequence:
        result = run(tool, "seek", path, *(f"{t}" for t in targets))
        if not checks.expect(result.status == 0, result.describe()):
            return
        output = result.out
    else:
        output = ""
        for t in targets:
            result = run(tool, "seek", path, f"{t}")
            if not checks.expect(result.status == 0, result.describe()):
                return
            output += result.out
    seeks = parse_seek(output)
    checks.expect(len(seeks) == len(targets), f"{len(seeks)} seek reports for {len(targets)} targets")
    streams = info["streams"]
    index_stream = next((s for s in streams if s["major_type"] == "video"), None) or \
        next((s for s in streams if s["major_type"] == "audio"), None)
    frames = {i: {(int(r["size"]), r["crc32"]) for r in rows} for i, rows in delivered.items()}
    key_times = sorted(int(r["time"]) for r in delivered.get(index_stream["index"], []) if r["key"] == "1")
    for seconds, seek in zip(targets, seeks):
        target = round(seconds * UNITS_PER_S)
        where = f"seek to {seconds} s"
        checks.expect(seek["reached"] == target, f"{where}: reached {seek['reached']}")
        for index, first in seek["streams"].items():
            if first is not None:
                checks.expect((first["size"], first["crc32"]) in frames.get(index, set()),
                              f"{where}: stream {index}'s first sample {first} is no frame of the whole run")
        first = seek["streams"].get(index_stream["index"])
        if not checks.expect(first is not None, f"{where}: no sample on the index stream {index_stream['index']}"):
            continue
        if index_stream["major_type"] == "video":
            expected = max((t for t in key_times if t <= target), default=None)
            checks.expect(first["key"] and first["time"] == expected,
                          f"{where}: video restarts at {first['time']} (key={first['key']}), expected the key "
                          f"frame at {expected}")
        else:
            checks.expect(first["time"] <= target, f"{where}: restart at {first['time']}, after the target")


def check_file(tool, compare, path, sequence):
    name = os.path.basename(path)
    checks = Checks(f"mkvsource corpus {name}{' seek sequence' if sequence else ''}")
    with open(path + ".json") as f:
        facts = json.load(f)
    clusters = cluster_facts(path)
    first_ms = clusters[0]

    result = run(tool, "info", path, "--json")
    if not checks.expect(result.status == 0, result.describe()):
        return checks.finish()
    info = json.loads(result.out)
    if sequence:
        whole = run(tool, "samples", path)
        delivered = samples_by_stream(whole.out) if checks.expect(whole.status == 0, whole.describe()) else None
    else:
        check_info(checks, name, facts, info, clusters)
        delivered = check_samples(checks, tool, compare, path, name, facts, info, first_ms)
    if delivered is not None:
        check_seeks(checks, tool, path, info, delivered, sequence)
    return checks.finish()


def main():
    args = sys.argv[1:]
    sequence = bool(args) and args[0] == "--seek-sequence"
    if sequence:
        args = args[1:]
    tool, compare, files = args[0], args[1], args[2:]
    failed = 0
    for path in files:
        failed |= check_file(tool, compare, path, sequence)
    return failed


if __name__ == "__main__":
    sys.exit(main())
