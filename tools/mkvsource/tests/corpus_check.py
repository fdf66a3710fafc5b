#!/usr/bin/env python3
"""One corpus file through the mkvsource tool, natively, against what ffmpeg and mkvmerge say.

usage: corpus_check.py TOOL COMPARE_FRAMES FILE...            info, samples and single seeks
       corpus_check.py --seek-sequence TOOL COMPARE_FRAMES FILE...  every seek in one run

- info: every track the source offers is a stream with its track number, major type, codec,
  picture size or channels and rate as mkvmerge reports them; the first video and the first audio
  stream are selected, no other; the duration is the file's.
- samples --format csv, per track, equals the oracle (scripts/compare-frames.py), with the known
  differences stated in oracle_differences.py (times from the first cluster, Opus CodecDelay, lace
  times, Vorbis header packets, frames before the file's start, no stream for the tracks of
  tests/corpus/without_output.tsv); besides:
  * a file without a Duration element lasts to the end of its last frame (within 1 ms).
- a file none of whose tracks has a stream is refused by info, samples and seek alike
  (exit 1, MF_E_INVALID_FILE_FORMAT and the tool's words for it).
- seek: at each target the source reports the target as the position reached; the index stream
  (first video, else first audio) restarts at the last key frame at or before the target (video)
  or at a frame at or before it (audio); every audio stream restarts at a clean point at or
  before the target; a subtitle line on screen at the target is delivered first; every stream's
  first sample is one of the frames of a whole run. Each target is first sought in a run of its own (from the stopped source), then,
  with --seek-sequence, all of them one after the other in one run of a started source.
"""
import csv
import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_differences import KNOWN_WITHOUT_STREAM, cluster_facts, compare_with_oracle, nothing_to_play  # noqa: E402
from toolrun import Checks, parse_seek, run, samples_by_stream  # noqa: E402

# The tool's codec name for each Matroska codec ID (prefixes end in '/').
CODECS = {
    "V_MPEG4/ISO/AVC": "H.264/AVC", "V_MPEGH/ISO/HEVC": "H.265/HEVC", "V_VP8": "VP8", "V_VP9": "VP9",
    "V_MPEG4/ISO/ASP": "MPEG-4 Visual", "V_THEORA": "Theora", "V_MPEG2": "MPEG-2 video",
    "V_MPEG1": "MPEG-1 video",
    "A_AAC": "AAC", "A_AC3": "AC-3", "A_DTS": "DTS", "A_MPEG/L3": "MPEG audio layer 3 (MP3)",
    "A_MPEG/L2": "MPEG audio layer 1/2",
    "A_VORBIS": "Vorbis", "A_OPUS": "Opus", "A_FLAC": "FLAC", "A_PCM/INT/LIT": "PCM",
    # Media Foundation has one subtype for SSA and ASS (MFSubtitleFormat_SSA).
    "S_TEXT/UTF8": "SubRip/UTF-8 text", "S_TEXT/ASS": "SubStation Alpha",
    "S_TEXT/WEBVTT": "WebVTT", "D_WEBVTT/SUBTITLES": "WebVTT",
    "V_AV1": "AV1", "V_MJPEG": "Motion JPEG", "A_EAC3": "E-AC-3", "A_TRUEHD": "TrueHD", "A_ALAC": "ALAC",
    "A_PCM/INT/BIG": "PCM",
}
MAJOR_TYPES = {"video": "video", "audio": "audio", "subtitles": "subtitle"}
# In one run, forward and back; the corpus files are 3 s long.
SEEK_TARGETS_S = [0.5, 1.3, 2.2, 2.9, 1.0, 2.5, 2.0]
UNITS_PER_S = 10_000_000


def has_duration_element(path):
    return "+ Duration:" in subprocess.run(["mkvinfo", path], capture_output=True, text=True, timeout=60).stdout


def oracle_rows(path):
    with open(path + ".oracle.csv", newline="") as f:
        return list(csv.DictReader(f))


def check_info(checks, name, facts, info, clusters, path):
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
        # What the stream descriptor says of the track: its language tag, name and flags.
        language = p.get("language_ietf") or {"eng": "en", "ger": "de", "fre": "fr"}.get(p.get("language"))
        if language and language != "und":
            checks.expect(stream.get("language") == language,
                          f"{where}: language {stream.get('language')!r}, expected {language!r}")
        checks.expect(stream.get("name") == p.get("track_name"),
                      f"{where}: name {stream.get('name')!r}, expected {p.get('track_name')!r}")
        checks.expect(stream.get("default") == p.get("default_track", True),
                      f"{where}: default {stream.get('default')}, expected {p.get('default_track', True)}")
        checks.expect(stream.get("forced") == p.get("forced_track", False),
                      f"{where}: forced {stream.get('forced')}, expected {p.get('forced_track', False)}")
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
    # The audio stream a player gets: the first whose track is marked default, else the first.
    defaults = {t["properties"]["number"] for t in facts["tracks"] if t["properties"].get("default_track")}
    for s in info["streams"]:
        if s["major_type"] == "audio" and s["track"] in defaults and first_audio is None:
            first_audio = s["index"]
    for s in info["streams"]:
        if s["major_type"] == "audio" and first_audio is None:
            first_audio = s["index"]
    checks.expect(len(info["streams"]) == expected_streams,
                  f"{len(info['streams'])} streams, expected {expected_streams}")
    for s in info["streams"]:
        checks.expect(s["selected"] == (s["index"] in (first_video, first_audio)),
                      f"stream {s['index']}: selected is {s['selected']}, expected only the first video and the default audio")
    duration_ns = facts["container"]["properties"].get("duration")
    first_ms = clusters[0]
    if not has_duration_element(path):
        # Without a Duration element the presentation lasts to the end of its last frame.
        # ffmpeg moves an Opus track back by its CodecDelay (whole ms of its time base).
        delays = {t["properties"]["number"]: math.floor(t["properties"].get("codec_delay", 0) / 1e6 + 0.5)
                  for t in facts["tracks"] if t["properties"]["codec_id"] == "A_OPUS"}
        ends = [float(r["pts_ms"]) + float(r["duration_ms"]) + delays.get(int(r["track"]), 0)
                for r in oracle_rows(path) if r["pts_ms"]]
        duration_ns = round((max(ends) - first_ms) * 1e6)
        checks.expect(info["duration"] is not None and abs(info["duration"] * 100 - duration_ns) <= 1_000_000,
                      f"duration {info['duration']} x 100 ns, the last frame ends at {duration_ns} ns")
    elif duration_ns:
        checks.expect(info["duration"] is not None and abs(info["duration"] * 100 - duration_ns) <= 1_000_000,
                      f"duration {info['duration']} x 100 ns, the file says {duration_ns} ns")


def check_samples(checks, tool, compare, path, name, facts, info, first_ms):
    result = run(tool, "samples", path, "--format", "csv")
    if not checks.expect(result.status == 0, result.describe()):
        return None
    delivered = samples_by_stream(result.out)
    delivered_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"mkvsource-{os.getpid()}-{name}.csv")
    with open(delivered_path, "w") as f:
        f.write(result.out)
    try:
        stream_of_track = {s["track"]: s["index"] for s in info["streams"]}
        options, compared = compare_with_oracle(
            compare, path, name, facts, delivered_path,
            lambda number: delivered.get(stream_of_track.get(number), []), first_ms)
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
        for s in streams:
            first_of = seek["streams"].get(s["index"])
            rows = delivered.get(s["index"], [])
            if s["major_type"] == "audio" and first_of is not None:
                # Audio restarts at a clean point at or before the target.
                checks.expect(first_of["key"] and first_of["time"] <= target,
                              f"{where}: stream {s['index']} restarts at {first_of['time']} (key={first_of['key']})")
            if s["major_type"] == "subtitle":
                # A line on screen at the target comes first, whenever it started.
                on_screen = [int(r["time"]) for r in rows
                             if int(r["time"]) <= target < int(r["time"]) + int(r["duration"])]
                if on_screen:
                    checks.expect(first_of is not None and first_of["time"] == min(on_screen),
                                  f"{where}: stream {s['index']} starts with {first_of}, but the line at "
                                  f"{min(on_screen)} is on screen")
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

    if nothing_to_play(name, facts):
        # No track has a stream (tests/corpus/without_output.tsv): every command refuses the file
        # with MF_E_INVALID_FILE_FORMAT and says why.
        for command in (["info", path, "--json"], ["samples", path], ["seek", path, "1"]):
            result = run(tool, *command)
            checks.expect(result.status == 1 and "0xC00D36BE" in result.err and "no track the source can play"
                          in result.err and not result.out, f"{command[0]}: expected the refusal, {result.describe()}")
        return checks.finish()

    result = run(tool, "info", path, "--json")
    if not checks.expect(result.status == 0, result.describe()):
        return checks.finish()
    info = json.loads(result.out)
    if sequence:
        whole = run(tool, "samples", path)
        delivered = samples_by_stream(whole.out) if checks.expect(whole.status == 0, whole.describe()) else None
    else:
        check_info(checks, name, facts, info, clusters, path)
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
