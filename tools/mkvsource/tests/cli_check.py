#!/usr/bin/env python3
"""The mkvsource tool's command line on the bundled sample (video, audio, subtitles) and on bad
input: help, the three sample formats agreeing with each other, stream selection and a start
position, failures that name their result code, usage errors, and decoding (decoders, samples
--decode) refused natively as Windows-only.

usage: cli_check.py TOOL SAMPLE
"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from toolrun import Checks, parse_seek, run, samples_by_stream  # noqa: E402

CSV_HEADER = "stream,track,time,duration,size,key,discontinuity,crc32"
HRESULT = re.compile(r"0x[0-9A-F]{8} [A-Z_]+ \(")


def check_formats(checks, tool, sample):
    csv_run = run(tool, "samples", sample)
    if not checks.expect(csv_run.status == 0, csv_run.describe()):
        return {}
    lines = csv_run.out.splitlines()
    checks.expect(lines and lines[0] == CSV_HEADER, f"csv header {lines[:1]}")
    streams = samples_by_stream(csv_run.out)
    checks.expect(sorted(streams) == [0, 1, 2], f"samples of streams {sorted(streams)}, expected 0, 1 and 2")
    for rows in streams.values():
        checks.expect(all(re.fullmatch(r"[0-9a-f]{8}", r["crc32"]) for r in rows), "crc32 not 8 lowercase hex digits")
        checks.expect(rows[0]["discontinuity"] == "1", "the first sample of a stream is no discontinuity")
    count = sum(len(rows) for rows in streams.values())
    total = sum(int(r["size"]) for rows in streams.values() for r in rows)

    null_run = run(tool, "samples", sample, "--format", "null")
    m = re.fullmatch(r"samples=(\d+) bytes=(\d+) seconds=(\d+\.\d+)\n", null_run.out)
    if checks.expect(null_run.status == 0 and m, f"null format: {null_run.out!r}"):
        checks.expect((int(m[1]), int(m[2])) == (count, total), f"null says {m[1]} samples {m[2]} bytes, "
                      f"csv has {count} and {total}")

    text_run = run(tool, "samples", sample, "--format", "text")
    checks.expect(text_run.status == 0, text_run.describe())
    checks.expect(f"total: {count} samples, {total} bytes" in text_run.out, "text summary disagrees with the csv")
    return streams


def check_selection_and_start(checks, tool, sample, streams):
    only = run(tool, "samples", sample, "--streams", "2,0")
    got = samples_by_stream(only.out)
    checks.expect(only.status == 0 and sorted(got) == [0, 2], f"--streams 2,0 gave streams {sorted(got)}")
    for index in got:
        checks.expect([(r["time"], r["crc32"]) for r in got[index]] ==
                      [(r["time"], r["crc32"]) for r in streams[index]],
                      f"--streams 2,0: stream {index} differs from the whole run")

    started = run(tool, "samples", sample, "--start", "2.5")
    got = samples_by_stream(started.out)
    checks.expect(started.status == 0 and got, started.describe())
    if got.get(0):
        first = got[0][0]
        checks.expect(first["key"] == "1" and int(first["time"]) <= 25_000_000,
                      f"--start 2.5: video begins with {first}")
        whole = {(r["size"], r["crc32"]) for r in streams[0]}
        checks.expect(all((r["size"], r["crc32"]) in whole for r in got[0]), "--start 2.5: video frames not in the file")

    seek = run(tool, "seek", sample, "4", "1")
    seeks = parse_seek(seek.out)
    checks.expect(seek.status == 0 and [s["target"] for s in seeks] == [40_000_000, 10_000_000], seek.describe())
    for s in seeks:
        video = s["streams"].get(0)
        checks.expect(video is not None and video["key"] and video["time"] <= s["target"],
                      f"seek to {s['target']}: video starts with {video}")


def matroska_without_playable_tracks():
    """A well-formed Matroska file whose only track has a codec the source does not offer."""
    def el(element_id, payload):
        return element_id + b"\x01" + len(payload).to_bytes(7, "big") + payload

    def uint(element_id, value):
        return el(element_id, value.to_bytes(4, "big"))

    header = el(b"\x1A\x45\xDF\xA3", el(b"\x42\x82", b"matroska") + uint(b"\x42\x85", 2))
    track = el(b"\xAE", uint(b"\xD7", 1) + uint(b"\x83", 2) + el(b"\x86", b"A_NOT_A_CODEC"))
    cluster = el(b"\x1F\x43\xB6\x75", uint(b"\xE7", 0) + el(b"\xA3", b"\x81\x00\x00\x80frame"))
    segment = el(b"\x18\x53\x80\x67", el(b"\x15\x49\xA9\x66", uint(b"\x2A\xD7\xB1", 1000000)) +
                 el(b"\x16\x54\xAE\x6B", track) + cluster)
    return header + segment


def check_failures(checks, tool, sample):
    """Unreadable files fail with status 1 and a message naming the file and the result code."""
    with open(sample, "rb") as f:
        data = f.read()
    with tempfile.TemporaryDirectory() as folder:
        def write(name, content):
            path = os.path.join(folder, name)
            with open(path, "wb") as out:
                out.write(content)
            return path

        cases = [
            ("text file", write("notes.mkv", b"These are notes, not a Matroska file.\n" * 20),
             "no EBML header"),
            ("empty file", write("empty.mkv", b""), "the file is empty"),
            ("file cut inside its header", write("cut-header.mkv", data[:300]), None),
            ("missing file", os.path.join(folder, "missing.mkv"), "0x80070002 ERROR_FILE_NOT_FOUND"),
            ("no playable track", write("no-track.mkv", matroska_without_playable_tracks()),
             "no track the source can play"),
        ]
        for what, path, detail in cases:
            for command in (["info", path], ["samples", path], ["seek", path, "1"]):
                result = run(tool, *command)
                where = f"{what}, {command[0]}"
                checks.expect(result.status == 1, f"{where}: status {result.status}, expected 1")
                checks.expect(path in result.err and HRESULT.search(result.err),
                              f"{where}: the message names no file and result code: {result.err.strip()!r}")
                if detail:
                    checks.expect(detail in result.err, f"{where}: {detail!r} not in {result.err.strip()!r}")
                checks.expect(result.out == "" or command[0] != "info", f"{where}: printed {result.out!r}")

        # A file cut inside its clusters plays what it holds: a prefix of every stream's frames,
        # of which the last may itself be cut short where the file ends.
        cut = write("cut-clusters.mkv", data[:len(data) * 2 // 3])
        whole = samples_by_stream(run(tool, "samples", sample).out)
        result = run(tool, "samples", cut)
        if checks.expect(result.status == 0, result.describe()):
            got = samples_by_stream(result.out)
            checks.expect(got, "a file cut inside its clusters gave no samples")
            for index, rows in got.items():
                want = [(int(r["size"]), r["crc32"]) for r in whole.get(index, [])][:len(rows)]
                have = [(int(r["size"]), r["crc32"]) for r in rows]
                ok = len(have) == len(want) and have[:-1] == want[:-1] and (
                    have[-1] == want[-1] or have[-1][0] < want[-1][0])
                checks.expect(ok, f"file cut inside its clusters: stream {index} is not a prefix of the whole file's")


def check_usage(checks, tool, sample):
    """Usage errors: status 2 and a message, nothing on standard output."""
    help_run = run(tool, "--help")
    checks.expect(help_run.status == 0 and "usage:" in help_run.out and CSV_HEADER in help_run.out, "--help")
    cases = [
        [],
        ["play", sample],
        ["info"],
        ["samples", sample, "--format", "xml"],
        ["samples", sample, "--streams", "9"],
        ["samples", sample, "--streams", "a,b"],
        ["samples", sample, "--start"],
        ["samples", sample, "--start", "soon"],
        ["samples", sample, "--via", "teleport"],
        ["seek", sample],
        ["seek", sample, "later"],
        ["info", sample, "--bogus"],
        ["info", sample, "--decode"],
        ["decoders"],
        ["samples", sample, "--via", "handler", "--decode"],
    ]
    for args in cases:
        result = run(tool, *args)
        checks.expect(result.status == 2 and result.err.startswith("mkvsource: ") and result.out == "",
                      f"{args}: status {result.status}, stderr {result.err.strip()!r}, stdout {result.out[:60]!r}")


def check_decoding_is_windows_only(checks, tool, sample):
    """Natively there are no platform decoders: decoders and samples --decode fail with status 1
    and say that they need Windows, printing nothing on standard output."""
    for args in (["decoders", sample], ["samples", sample, "--decode"], ["samples", sample, "--via", "reader", "--decode"]):
        result = run(tool, *args)
        checks.expect(result.status == 1 and result.err.startswith("mkvsource: ") and "Windows" in result.err and
                      result.out == "", f"{args}: status {result.status}, stderr {result.err.strip()!r}")


def main():
    tool, sample = sys.argv[1:3]
    checks = Checks("mkvsource command line")
    streams = check_formats(checks, tool, sample)
    if streams:
        check_selection_and_start(checks, tool, sample, streams)
    check_failures(checks, tool, sample)
    check_usage(checks, tool, sample)
    check_decoding_is_windows_only(checks, tool, sample)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
