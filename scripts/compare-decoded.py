#!/usr/bin/env python3
"""Compares what the platform's decoders made of a corpus file with ffmpeg's decoding of it.

usage: compare-decoded.py FILE DECODED.csv DECODED.err [--padded PADDED.csv PADDED.err]

DECODED.csv and DECODED.err are the standard output and error of
`mkvsource samples FILE --via reader --decode --format csv` (the Source Reader with the
platform's decoders); FILE.json (mkvmerge -J) beside FILE names the tracks. Every H.264 and AAC
track of FILE must have been decoded:

- H.264 (V_MPEG4/ISO/AVC): the output type is NV12 at the track's picture size, and the decoded
  pictures are ffmpeg's (`ffmpeg -i FILE -map 0:N -pix_fmt nv12 -f framehash -hash CRC32 -`)
  frame for frame: the n-th picture has the size and CRC-32 of ffmpeg's n-th frame (the tool
  checksums the visible picture only, as framehash does), none is extra, and they come in
  presentation order (increasing times).
- AAC (A_AAC): the output type is PCM with the track's channels and sampling rate, and the decoded
  audio lasts as long as ffmpeg's decoding (`-f framehash`: the sum of its frames' durations)
  within 1%.

A decoder that keeps pictures back and is never drained at the end of the stream (Wine 8's H.264
decoder ignores MFT_MESSAGE_COMMAND_DRAIN) leaves the last pictures out. Those are proven with
--padded: the same decoding of FILE with itself appended (mkvmerge FILE + FILE), whose first
pictures, as many as ffmpeg decodes from FILE, must all be ffmpeg's. Without --padded, or if the
padded run differs, missing pictures fail. How many stayed in the decoder is reported.

A stream the reader restarted (Wine's Source Reader may start the source a second time, see
compare-samples.py) is compared from its last return to its first sample.

Prints one line per track and a total line `decoded: N passed, M failed`; exits 1 on any
failure, 2 on bad input.
"""
import argparse
import importlib.util
import json
import os
import re
import subprocess
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
FFMPEG = os.environ.get("FFMPEG", "ffmpeg")


def load_compare_samples():
    """scripts/compare-samples.py (read_samples, drop_restarts), which a hyphen keeps from import."""
    found = importlib.util.spec_from_file_location("compare_samples", os.path.join(HERE, "compare-samples.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


compare_samples = load_compare_samples()


def fail(message):
    print(f"compare-decoded: {message}", file=sys.stderr)
    sys.exit(2)


def read_decoded_types(path):
    """stream index -> the last `decoded:` line's fields (the tool prints one per type it sets)."""
    types = {}
    with open(path, errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("decoded: "):
                fields = dict(item.split("=", 1) for item in line[len("decoded: "):].split() if "=" in item)
                if "stream" in fields:
                    types[int(fields["stream"])] = fields
    return types


def ffmpeg_framehash(path, index, *options):
    """(time base, [(duration, size, crc32)]) of ffmpeg's decoding of stream `index`."""
    proc = subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-i", path, "-map", f"0:{index}", *options,
                           "-f", "framehash", "-hash", "CRC32", "-"], capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        fail(f"ffmpeg could not decode stream {index} of {path}: {proc.stderr.strip()}")
    tb, frames = None, []
    for line in proc.stdout.splitlines():
        m = re.match(r"#tb 0: (\d+)/(\d+)", line)
        if m:
            tb = Fraction(int(m[1]), int(m[2]))
        if line.startswith("#") or not line.strip():
            continue
        fields = [f.strip() for f in line.split(",")]
        frames.append((int(fields[3]), int(fields[4]), fields[5].lower()))
    if tb is None:
        fail(f"ffmpeg gave no time base for stream {index} of {path}")
    return tb, frames


def rows_by_track(samples):
    tracks = {}
    for s in samples:
        tracks.setdefault(int(s["track"]), []).append(s)
    return tracks


def pictures_equal(rows, reference, count):
    """Index of the first of the first `count` rows that is not the reference's frame, or None."""
    for i in range(min(count, len(rows), len(reference))):
        size, crc = reference[i][1], reference[i][2]
        if int(rows[i]["size"]) != size or rows[i]["crc32"].strip().lower() != crc:
            return i
    return None if len(rows) >= count else min(len(rows), count)


def check_video(path, index, track, rows, decoded, padded_rows):
    """Problems with one H.264 track's pictures, and a note on what was shown."""
    problems = []
    p = track["properties"]
    width, height = p["pixel_dimensions"].split("x")
    if decoded.get("subtype") != "NV12":
        problems.append(f"output type {decoded.get('subtype')}, not NV12")
    if (decoded.get("width"), decoded.get("height")) != (width, height):
        problems.append(f"pictures of {decoded.get('width')}x{decoded.get('height')}, the track is {width}x{height}")
    _, reference = ffmpeg_framehash(path, index, "-pix_fmt", "nv12")
    times = [int(r["time"]) for r in rows if r["time"] != ""]
    if len(times) != len(rows) or any(b <= a for a, b in zip(times, times[1:])):
        problems.append("the pictures' times do not increase (presentation order)")
    if len(rows) > len(reference):
        problems.append(f"{len(rows)} pictures, ffmpeg decodes {len(reference)}")
    first_bad = pictures_equal(rows, reference, len(rows))
    if first_bad is not None:
        problems.append(f"picture {first_bad} (time {rows[first_bad]['time']}) is size {rows[first_bad]['size']} "
                        f"crc {rows[first_bad]['crc32']}, ffmpeg's is size {reference[first_bad][1]} crc "
                        f"{reference[first_bad][2]}")
    missing = max(0, len(reference) - len(rows))
    note = f"{min(len(rows), len(reference))} of {len(reference)} pictures equal to ffmpeg's"
    if missing:
        if padded_rows is None:
            problems.append(f"the last {missing} pictures are missing and no padded run shows them")
        else:
            bad = pictures_equal(padded_rows, reference, len(reference))
            if bad is not None:
                problems.append(f"the padded run's picture {bad} is not ffmpeg's")
            else:
                note += (f"; the last {missing} stayed inside the decoder at the end of the stream (never drained), "
                         f"the padded run gives all {len(reference)} equal")
    return problems, note


def check_audio(path, index, track, rows, decoded):
    problems = []
    p = track["properties"]
    if decoded.get("subtype") != "PCM":
        problems.append(f"output type {decoded.get('subtype')}, not PCM")
    channels, rate, block = (int(decoded.get(k, 0) or 0) for k in ("channels", "rate", "block"))
    if channels != p.get("audio_channels") or rate != int(p.get("audio_sampling_frequency", 0)):
        problems.append(f"PCM of {channels} channels at {rate} Hz, the track has {p.get('audio_channels')} at "
                        f"{p.get('audio_sampling_frequency')} Hz")
    if block <= 0 or rate <= 0:
        problems.append("the output type gives no block alignment or rate")
        return problems, ""
    ours = sum(int(r["size"]) for r in rows) / block / rate
    tb, reference = ffmpeg_framehash(path, index)
    theirs = float(sum(Fraction(d) for d, _, _ in reference) * tb)
    if theirs <= 0 or abs(ours - theirs) > 0.01 * theirs:
        problems.append(f"decoded audio lasts {ours:.4f} s, ffmpeg's {theirs:.4f} s (more than 1% apart)")
    return problems, f"{ours:.4f} s decoded, ffmpeg {theirs:.4f} s"


def main():
    ap = argparse.ArgumentParser(description="Compare decoded samples with ffmpeg's decoding.")
    ap.add_argument("file")
    ap.add_argument("decoded_csv")
    ap.add_argument("decoded_err")
    ap.add_argument("--padded", nargs=2, metavar=("PADDED.csv", "PADDED.err"))
    args = ap.parse_args()
    try:
        with open(args.file + ".json") as f:
            facts = json.load(f)
    except (OSError, ValueError) as e:
        fail(str(e))
    samples = compare_samples.read_samples(args.decoded_csv)
    restarts = compare_samples.drop_restarts(samples)
    decoded_types = read_decoded_types(args.decoded_err)
    by_track = rows_by_track(samples)
    stream_of_track = {int(s["track"]): int(s["stream"]) for s in samples}
    padded = None
    if args.padded:
        padded_samples = compare_samples.read_samples(args.padded[0])
        compare_samples.drop_restarts(padded_samples)
        padded = rows_by_track(padded_samples)

    passed = failed = 0
    for index, track in enumerate(facts["tracks"]):
        codec = track["properties"]["codec_id"]
        if codec not in ("V_MPEG4/ISO/AVC", "A_AAC"):
            continue
        number = track["properties"]["number"]
        where = f"track {number} ({codec})"
        rows = by_track.get(number, [])
        if not rows:
            problems, note = ["nothing decoded"], ""
        else:
            decoded = decoded_types.get(stream_of_track[number], {})
            if codec == "A_AAC":
                problems, note = check_audio(args.file, index, track, rows, decoded)
            else:
                problems, note = check_video(args.file, index, track, rows, decoded,
                                             padded.get(number) if padded is not None else None)
        if number in restarts:
            note += f" (the reader restarted the source {restarts[number]} time(s); compared from the last restart)"
        if problems:
            failed += 1
            print(f"{where}: FAILED: {'; '.join(problems)}")
        else:
            passed += 1
            print(f"{where}: ok: {note}")
    if passed + failed == 0:
        fail(f"{args.file} has no H.264 or AAC track")
    print(f"decoded: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
