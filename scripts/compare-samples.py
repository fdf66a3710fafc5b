#!/usr/bin/env python3
"""Compares the samples the mkvsource tool delivered for a corpus file with the file's oracle.

usage: compare-samples.py FILE SAMPLES.csv [--keep DIR] [--restarts]

SAMPLES.csv is the output of `mkvsource samples FILE --format csv`:

    stream,track,time,duration,size,key,discontinuity,crc32      (times in 100 ns)

FILE.oracle.csv and FILE.json (scripts/make-corpus.sh) must be beside FILE.  The samples are
turned into the oracle's columns and compared per track by scripts/compare-frames.py, with the
known differences between a Media Foundation source and ffmpeg stated here rather than hidden
(tests/corpus/README.md):

- Times count from the file's start, its first cluster's timestamp (mkvinfo), which the oracle
  keeps in its times: compared with --offset-ms of minus that start.
- Vorbis tracks may begin with the three header packets, which the oracle has only in
  CodecPrivate: leading samples equal to those packets (size and CRC-32 of the Xiph-laced
  CodecPrivate as ffprobe shows it) are skipped.
- Audio and subtitle frames that end at or before the file's start may be left out.
- MPEG-1/2 video without CodecPrivate has no sequence header to build a media type from, so it
  gets no stream.
- ffmpeg moves an Opus track's times back by its CodecDelay: Opus samples are compared without
  times.
- Frames inside a lace: ffmpeg interpolates their times in whole time-base units, the source
  spaces them exactly, so of an audio track only the samples that start a block (key 1) are
  compared with the oracle's time.

With --restarts (the Source Reader way under Wine): Wine 8's Source Reader may start the
source a second time, at 0, before it has seen the first start's MESourceStarted (it keeps the
source's state from that event), and the source then rightly plays again from 0. A track whose
samples go back to its first sample (same time, size and CRC-32) is compared from its last such
restart on, and the restarts are reported.

Prints compare-frames.py's report; exits 1 on any mismatch, 2 on bad input.
"""
import argparse
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL_COLUMNS = ["stream", "track", "time", "duration", "size", "key", "discontinuity", "crc32"]
TOLERANCE_MS = "0.0101"  # times in 100 ns against the oracle's ms rounded to 100 ns


def fail(message, code=2):
    print(f"compare-samples: {message}", file=sys.stderr)
    sys.exit(code)


def first_cluster_ms(path):
    out = subprocess.run(["mkvinfo", "-v", path], stdout=subprocess.PIPE, check=True).stdout.decode()
    m = re.search(r"Cluster timestamp: (\d+):(\d+):(\d+)\.(\d{9})", out)
    if not m:
        return Fraction(0)
    h, mi, s, ns = (int(g) for g in m.groups())
    return Fraction(((h * 60 + mi) * 60 + s) * 10**9 + ns, 10**6)


def vorbis_headers(path, stream):
    """(size, crc32) of the header packets in a Vorbis track's CodecPrivate (Xiph lacing)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", str(stream), "-show_streams",
                          "-show_data", "-of", "json", path], stdout=subprocess.PIPE, check=True).stdout
    dump = json.loads(out)["streams"][0].get("extradata", "")
    data = bytearray()
    for line in dump.splitlines():
        # "00000010: bb00 0000 ... 00b8  ascii": up to 8 groups of 2 bytes, then the text.
        m = re.match(r"[0-9a-f]{8}: ((?:[0-9a-f]{2,4} ?){1,8})", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    if not data:
        return []
    count, pos, sizes = data[0] + 1, 1, []
    for _ in range(count - 1):
        size = 0
        while pos < len(data) and data[pos] == 255:
            size, pos = size + 255, pos + 1
        if pos >= len(data):
            return []
        size, pos = size + data[pos], pos + 1
        sizes.append(size)
    sizes.append(len(data) - pos - sum(sizes))
    packets = []
    for size in sizes:
        packets.append((size, f"{zlib.crc32(bytes(data[pos:pos + size])):08x}"))
        pos += size
    return packets


def read_samples(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != TOOL_COLUMNS:
        fail(f"{path}: header must be {','.join(TOOL_COLUMNS)}, not {rows[0] if rows else 'nothing'}")
    samples = []
    for line, row in enumerate(rows[1:], start=2):
        if not row:
            continue
        if len(row) != len(TOOL_COLUMNS):
            fail(f"{path}:{line}: expected {len(TOOL_COLUMNS)} fields")
        try:
            samples.append({"track": int(row[1]), "time": int(row[2]), "size": int(row[4]),
                            "key": row[5] == "1", "crc32": row[7].strip().lower()})
        except ValueError as e:
            fail(f"{path}:{line}: {e}")
    return samples


def drop_restarts(samples):
    """Removes, per track, every sample before the track's last return to its first sample.
    Returns track -> number of restarts."""
    by_track = {}
    for i, s in enumerate(samples):
        by_track.setdefault(s["track"], []).append(i)
    dropped, restarts = set(), {}
    for track, indexes in by_track.items():
        first = samples[indexes[0]]
        again = [k for k, i in enumerate(indexes) if k > 0 and all(
            samples[i][f] == first[f] for f in ("time", "size", "crc32"))]
        if again:
            restarts[track] = len(again)
            dropped.update(indexes[:again[-1]])
    samples[:] = [s for i, s in enumerate(samples) if i not in dropped]
    return restarts


def format_ms(ticks):
    ms = Fraction(ticks, 10000)
    return str(ms.numerator) if ms.denominator == 1 else f"{float(ms):.4f}".rstrip("0")


def main():
    ap = argparse.ArgumentParser(description="Compare mkvsource samples with the oracle.")
    ap.add_argument("file")
    ap.add_argument("samples")
    ap.add_argument("--keep", help="write the lists that are compared into this directory")
    ap.add_argument("--restarts", action="store_true",
                    help="compare each track from its last restart at its first sample")
    args = ap.parse_args()

    try:
        identification = json.load(open(args.file + ".json"))
        oracle = list(csv.DictReader(open(args.file + ".oracle.csv")))
    except (OSError, ValueError) as e:
        fail(str(e))
    samples = read_samples(args.samples)
    start = first_cluster_ms(args.file)
    restarts = drop_restarts(samples) if args.restarts else {}
    notes = [f"track {track}: the reader restarted the source {count} time(s); compared from the last restart"
             for track, count in sorted(restarts.items())]

    # Per track, both lists as they are compared: the stated differences taken out here, and a
    # time left out (on both sides, so compare-frames.py checks that row by order, size and
    # CRC-32 only) where the two sides time a frame by different rules.
    expected_rows, delivered_rows, compared = [], [], []
    for stream, t in enumerate(identification["tracks"]):
        p = t["properties"]
        number, codec = p["number"], p["codec_id"]
        delivered = [s for s in samples if s["track"] == number]
        expected = [r for r in oracle if int(r["track"]) == number]
        if codec in ("V_MPEG1", "V_MPEG2") and not p.get("codec_private_length"):
            notes.append(f"track {number} ({codec} without CodecPrivate) has no stream")
            if delivered:
                fail(f"track {number} ({codec} without CodecPrivate) should have no stream", 1)
            continue
        compared.append(number)
        if codec == "A_VORBIS":
            headers = vorbis_headers(args.file, stream)
            if headers and [(s["size"], s["crc32"]) for s in delivered[:len(headers)]] == headers:
                notes.append(f"track {number}: {len(headers)} leading Vorbis header samples (CodecPrivate) left out")
                delivered = delivered[len(headers):]
        if t["type"] != "video":
            before_start = 0
            for r in expected:
                if r["pts_ms"] == "" or Fraction(r["duration_ms"]) <= 0:
                    break
                if Fraction(r["pts_ms"]) + Fraction(r["duration_ms"]) > start:
                    break
                before_start += 1
            if before_start and len(delivered) + before_start == len(expected):
                notes.append(f"track {number}: {before_start} oracle frame(s) ending before the file's start left out")
                expected = expected[before_start:]
        if codec == "A_OPUS":
            notes.append(f"track {number} (Opus) compared without times")
        for i, s in enumerate(delivered):
            timed = codec != "A_OPUS" and (s["key"] or t["type"] != "audio")
            delivered_rows.append([number, format_ms(s["time"]) if timed else "", 0, s["size"], s["crc32"]])
            if i < len(expected):
                r = expected[i]
                expected_rows.append([number, r["pts_ms"] if timed else "", r["duration_ms"], r["size"], r["crc32"]])
        expected_rows += [[number, r["pts_ms"], r["duration_ms"], r["size"], r["crc32"]]
                          for r in expected[len(delivered):]]

    directory = args.keep or tempfile.mkdtemp(prefix="compare-samples.")
    base = os.path.join(directory, os.path.basename(args.samples))
    for path, rows in ((base + ".oracle.csv", expected_rows), (base + ".delivered.csv", delivered_rows)):
        with open(path, "w", newline="") as out:
            w = csv.writer(out, lineterminator="\n")
            w.writerow(["track", "pts_ms", "duration_ms", "size", "crc32"])
            w.writerows(rows)
    for n in notes:
        print(n)
    result = subprocess.run([sys.executable, os.path.join(HERE, "compare-frames.py"), base + ".oracle.csv",
                             base + ".delivered.csv", "--offset-ms", str(float(-start)), "--tolerance-ms",
                             TOLERANCE_MS, "--tracks", ",".join(str(n) for n in compared)])
    if not args.keep:
        for suffix in (".oracle.csv", ".delivered.csv"):
            os.remove(base + suffix)
        os.rmdir(directory)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
