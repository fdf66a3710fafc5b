#!/usr/bin/env python3
"""Checks that, per track, the samples of one run are the first samples of another.

usage: check-prefix.py WHOLE.csv PART.csv

Both files have the columns of `mkvsource samples --format csv`.  Samples are compared by time,
size and CRC-32.  Prints one line per track of PART; exits 1 when a track's samples are not the
first ones of WHOLE's (one is left out, repeated or out of order), or when PART has fewer than two
tracks; 2 on bad input.
"""
import csv
import sys


def tracks(path):
    out = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            out.setdefault(row["track"], []).append((int(row["time"]), int(row["size"]), row["crc32"].lower()))
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        whole, part = tracks(sys.argv[1]), tracks(sys.argv[2])
    except (OSError, KeyError, ValueError) as e:
        print(f"check-prefix: {e}", file=sys.stderr)
        return 2
    failed = len(part) < 2
    for track, samples in sorted(part.items()):
        reference = whole.get(track, [])
        differs = next((i for i, s in enumerate(samples) if i >= len(reference) or reference[i] != s), None)
        if differs is None:
            print(f"track {track}: {len(samples)} samples, the whole run's first")
        else:
            print(f"track {track}: sample {differs} ({samples[differs]}) is not the whole run's sample {differs}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
