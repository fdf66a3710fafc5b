#!/usr/bin/env python3
"""Compares the samples the mkvsource tool delivered for a corpus file with the file's oracle.

usage: compare-samples.py FILE SAMPLES.csv [--keep DIR] [--restarts]

SAMPLES.csv is the output of `mkvsource samples FILE --format csv`:

    stream,track,time,duration,size,key,discontinuity,crc32      (times in 100 ns)

FILE.oracle.csv and FILE.json (scripts/make-corpus.sh) must be beside FILE.  The samples are
compared per track by scripts/compare-frames.py with the known differences between a Media
Foundation source and ffmpeg that the tool's own corpus tests state
(tools/mkvsource/tests/oracle_differences.py, tests/corpus/README.md).  A track for which the
source should make no stream must have no samples.

With --restarts (the Source Reader way under Wine): Wine 8's Source Reader may start the
source a second time, at 0, before it has seen the first start's MESourceStarted (it keeps the
source's state from that event), and the source then rightly plays again from 0. A track whose
samples go back to its first sample (same time, size and CRC-32) is compared from its last such
restart on, and the restarts are reported.

With --keep DIR the samples as compared (after the restarts are taken out) are written to
DIR/SAMPLES.delivered.csv.

Prints compare-frames.py's report; exits 1 on any mismatch, 2 on bad input.
"""
import argparse
import csv
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "mkvsource", "tests"))
from oracle_differences import KNOWN_WITHOUT_STREAM, cluster_facts, compare_with_oracle  # noqa: E402

TOOL_COLUMNS = ["stream", "track", "time", "duration", "size", "key", "discontinuity", "crc32"]


def fail(message, code=2):
    print(f"compare-samples: {message}", file=sys.stderr)
    sys.exit(code)


def read_samples(path):
    """The tool's CSV as dict rows, in delivery order."""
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
            int(row[1]), int(row[2]), int(row[4])
        except ValueError as e:
            fail(f"{path}:{line}: {e}")
        samples.append(dict(zip(TOOL_COLUMNS, row)))
    return samples


def drop_restarts(samples):
    """Removes, per track, every sample before the track's last return to its first sample.
    Returns track -> number of restarts."""
    def same(a, b):
        return (int(a["time"]), int(a["size"]), a["crc32"].strip().lower()) == \
               (int(b["time"]), int(b["size"]), b["crc32"].strip().lower())
    by_track = {}
    for i, s in enumerate(samples):
        by_track.setdefault(int(s["track"]), []).append(i)
    dropped, restarts = set(), {}
    for track, indexes in by_track.items():
        first = samples[indexes[0]]
        again = [k for k, i in enumerate(indexes) if k > 0 and same(samples[i], first)]
        if again:
            restarts[track] = len(again)
            dropped.update(indexes[:again[-1]])
    samples[:] = [s for i, s in enumerate(samples) if i not in dropped]
    return restarts


def main():
    ap = argparse.ArgumentParser(description="Compare mkvsource samples with the oracle.")
    ap.add_argument("file")
    ap.add_argument("samples")
    ap.add_argument("--keep", help="write the samples as compared into this directory")
    ap.add_argument("--restarts", action="store_true",
                    help="compare each track from its last restart at its first sample")
    args = ap.parse_args()

    try:
        with open(args.file + ".json") as f:
            facts = json.load(f)
        if not os.path.isfile(args.file + ".oracle.csv"):
            raise OSError(f"{args.file}.oracle.csv: no such file")
    except (OSError, ValueError) as e:
        fail(str(e))
    samples = read_samples(args.samples)
    first_ms = cluster_facts(args.file)[0]
    name = os.path.basename(args.file)
    restarts = drop_restarts(samples) if args.restarts else {}
    for track, count in sorted(restarts.items()):
        print(f"track {track}: the reader restarted the source {count} time(s); compared from the last restart")

    by_track = {}
    for s in samples:
        by_track.setdefault(int(s["track"]), []).append(s)
    for (file_name, number), why in sorted(KNOWN_WITHOUT_STREAM.items()):
        if file_name == name:
            print(f"track {number} ({why}) has no stream")
            if by_track.get(number):
                fail(f"track {number} ({why}) should have no stream", 1)

    directory = args.keep or tempfile.mkdtemp(prefix="compare-samples.")
    delivered_path = os.path.join(directory, os.path.basename(args.samples) + ".delivered.csv")
    with open(delivered_path, "w", newline="") as out:
        w = csv.DictWriter(out, TOOL_COLUMNS, lineterminator="\n")
        w.writeheader()
        w.writerows(samples)
    try:
        options, compared = compare_with_oracle(os.path.join(HERE, "compare-frames.py"), args.file, name, facts,
                                                delivered_path, lambda number: by_track.get(number, []), first_ms)
    finally:
        if not args.keep:
            os.remove(delivered_path)
            os.rmdir(directory)
    print(f"compare-frames {' '.join(options)}")
    sys.stderr.write(compared.stderr)
    sys.stdout.write(compared.stdout)
    return compared.returncode


if __name__ == "__main__":
    sys.exit(main())
