#!/usr/bin/env python3
"""Compares the frames a demuxer delivered with the oracle's list.

usage: compare-frames.py ORACLE.csv DELIVERED.csv [options]

Both files have the columns track,pts_ms,duration_ms,size,crc32[,key] (see
oracle.py).  A file may instead be the CSV of `mkvsource samples --format csv`
(stream,track,time,duration,size,key,discontinuity,crc32, times in 100-ns
units); it is recognised by its header and its times are read as ms.  Per track, in order, every delivered frame must match the
oracle's frame in size and CRC-32, and its pts must equal the oracle's pts
plus --offset-ms (within --tolerance-ms).  Frame counts must agree.  A row
whose oracle pts is empty (ffmpeg had no time, e.g. inside a lace) is checked
by order only.  Durations are compared where both sides give one (the
oracle's 0 means unknown) within --duration-tolerance-ms (default 1 ms), and
clean points where both sides give them (the oracle's key column, the tool's
key column).

Known, stated differences:
  --extra-leading TRACK:N      the first N delivered frames of TRACK are not
                               in the oracle (e.g. Vorbis header packets
                               delivered in band); they are skipped.
  --skip-track-frames TRACK:N  the first N oracle frames of TRACK are not
                               delivered (e.g. frames before the first key
                               frame); they are skipped.
  --tracks 1,3                 compare only these tracks; rows of other
                               tracks are ignored on both sides.
  --tolerance TRACK:MS         a time tolerance for one track (e.g. frames
                               inside laces, whose times ffmpeg interpolates
                               in whole time-base units).
  --key-times-only TRACK       compare the times of TRACK's frames with key=1
                               only (the tool's CSV; in laces only the first
                               frame of a block is a clean point); the others
                               by order, size and CRC-32.
  --track-offset TRACK:MS      delivered pts = oracle pts + MS for one track,
                               in place of --offset-ms (e.g. an Opus track,
                               whose times ffmpeg moves back by CodecDelay).
  --no-durations TRACK         do not compare TRACK's durations.
  --no-last-duration TRACK     do not compare the duration of TRACK's last
                               frame (a BlockDuration that trims the codec's
                               last frame, where ffmpeg gives the whole one).
  --block-times-only TRACK     with --media: compare the times of the first
                               frame of each of TRACK's blocks only, the
                               other frames of a lace by order, size and
                               CRC-32 (ffmpeg times them by the codec, the
                               source spreads them over the block).
  --media FILE                 the Matroska file, read for the lacing.
  --no-keys TRACK              do not compare TRACK's clean points.

Prints the first mismatch of each track, then one line of totals; exits 1 on
any mismatch, 2 on bad input.
"""
import argparse
import csv
import os
import sys
from collections import OrderedDict

COLUMNS = ["track", "pts_ms", "duration_ms", "size", "crc32"]
KEYED_COLUMNS = COLUMNS + ["key"]
TOOL_COLUMNS = ["stream", "track", "time", "duration", "size", "key", "discontinuity", "crc32"]
UNITS_PER_MS = 10000


class InputError(Exception):
    pass


def read_frames(path):
    """Returns OrderedDict track -> list of (line, pts or None, size, crc, key or None, duration or None),
    times in ms."""
    tracks = OrderedDict()
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader, None)
        if header == COLUMNS:
            track_at, pts_at, dur_at, size_at, crc_at, key_at, scale = 0, 1, 2, 3, 4, None, 1
        elif header == KEYED_COLUMNS:
            track_at, pts_at, dur_at, size_at, crc_at, key_at, scale = 0, 1, 2, 3, 4, 5, 1
        elif header == TOOL_COLUMNS:
            track_at, pts_at, dur_at, size_at, crc_at, key_at, scale = 1, 2, 3, 4, 7, 5, UNITS_PER_MS
        else:
            raise InputError(f"{path}: header must be {','.join(COLUMNS)}[,key] or {','.join(TOOL_COLUMNS)}, "
                             f"not {header}")
        for line, row in enumerate(reader, start=2):
            if not row:
                continue
            if len(row) != len(header):
                raise InputError(f"{path}:{line}: expected {len(header)} fields")
            try:
                track = int(row[track_at])
                pts = float(row[pts_at]) / scale if row[pts_at] != "" else None
                duration = float(row[dur_at]) / scale if row[dur_at] != "" else None
                size = int(row[size_at])
                key = None if key_at is None else int(row[key_at]) != 0
            except ValueError as e:
                raise InputError(f"{path}:{line}: {e}")
            crc = row[crc_at].strip().lower()
            tracks.setdefault(track, []).append((line, pts, size, crc, key, duration))
    return tracks


def lace_positions(path):
    """track -> the place of each of its frames (file order) in its block's lace, 0 for the first."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus"))
    import rewrite_mkv
    data = open(path, "rb").read()
    places = {}

    def walk(nodes):
        for n in nodes:
            if n.eid in (rewrite_mkv.SIMPLE_BLOCK, rewrite_mkv.BLOCK):
                _, track, _, frames = rewrite_mkv.split_block(n.data)
                places.setdefault(track, []).extend(range(len(frames)))
            elif n.children is not None:
                walk(n.children)

    walk(rewrite_mkv.parse(data, 0, len(data), lenient=True))
    return places


def track_counts(pairs, what):
    result = {}
    for pair in pairs or []:
        track, sep, value = pair.partition(":")
        try:
            result[int(track)] = float(value) if what == "ms" else int(value)
        except ValueError:
            raise InputError(f"bad TRACK:{what.upper()} value {pair!r}")
        if not sep:
            raise InputError(f"bad TRACK:{what.upper()} value {pair!r}")
    return result


def describe(frame):
    _, pts, size, crc, key, duration = frame
    return (f"pts {'-' if pts is None else f'{pts:g}'} duration {'-' if duration is None else f'{duration:g}'} "
            f"size {size} crc {crc} key {'-' if key is None else int(key)}")


def compare_track(track, expected, delivered, offset, tolerance, check_times, key_times_only=False,
                  duration_tolerance=None, check_keys=True, laces=None, last_duration=True):
    """Returns (passed, failed, first mismatch message or None). duration_tolerance None: durations
    are not compared; laces: the lace place of each expected frame, times compared at 0 only."""
    passed = failed = 0
    first = None
    for i, (want, got) in enumerate(zip(expected, delivered)):
        problems = []
        if laces is not None and i < len(laces) and laces[i] > 0:
            want = (want[0], None) + want[2:]
        if got[2] != want[2]:
            problems.append(f"size: delivered {got[2]}, expected {want[2]}")
        if got[3] != want[3]:
            problems.append(f"crc32: delivered {got[3]}, expected {want[3]}")
        if key_times_only and got[4] is None:
            raise InputError(f"--key-times-only {track} needs the delivered frames in the tool's CSV")
        if check_times and want[1] is not None and not (key_times_only and not got[4]):
            if got[1] is None:
                problems.append(f"pts: none delivered, expected {want[1] + offset:g}")
            elif abs(got[1] - (want[1] + offset)) > tolerance:
                problems.append(f"pts: delivered {got[1]:g}, expected {want[1] + offset:g} "
                                f"(oracle {want[1]:g} + offset {offset:g})")
        if not last_duration and i == len(expected) - 1:
            want = want[:5] + (None,)
        if duration_tolerance is not None and want[5] and got[5] is not None and \
                abs(got[5] - want[5]) > duration_tolerance:
            problems.append(f"duration: delivered {got[5]:g}, expected {want[5]:g}")
        if check_keys and want[4] is not None and got[4] is not None and want[4] != got[4]:
            problems.append(f"clean point: delivered {int(got[4])}, expected {int(want[4])}")
        if problems:
            failed += 1
            if first is None:
                first = (f"track {track}: frame {i} (oracle line {want[0]}, delivered line "
                         f"{got[0]}): {'; '.join(problems)}\n"
                         f"    oracle:    {describe(want)}\n    delivered: {describe(got)}")
        else:
            passed += 1
    if len(delivered) != len(expected):
        missing = len(expected) - len(delivered)
        failed += abs(missing)
        if first is None:
            if missing > 0:
                want = expected[len(delivered)]
                first = (f"track {track}: {missing} frame(s) missing, first at oracle line "
                         f"{want[0]}: {describe(want)}")
            else:
                got = delivered[len(expected)]
                first = (f"track {track}: {-missing} extra frame(s), first at delivered line "
                         f"{got[0]}: {describe(got)}")
    return passed, failed, first


def main():
    ap = argparse.ArgumentParser(description="Compare delivered frames with the oracle.")
    ap.add_argument("oracle")
    ap.add_argument("delivered")
    ap.add_argument("--offset-ms", type=float, default=0.0,
                    help="delivered pts = oracle pts + this (the source's start offset)")
    ap.add_argument("--tolerance-ms", type=float, default=0.001,
                    help="allowed pts difference (default 0.001 ms)")
    ap.add_argument("--tolerance", action="append", metavar="TRACK:MS",
                    help="allowed pts difference for one track")
    ap.add_argument("--key-times-only", action="append", type=int, default=[], metavar="TRACK",
                    help="compare times only for the delivered frames of TRACK with key=1")
    ap.add_argument("--track-offset", action="append", metavar="TRACK:MS",
                    help="delivered pts = oracle pts + MS for one track")
    ap.add_argument("--no-times", action="store_true", help="compare order, size and CRC only")
    ap.add_argument("--duration-tolerance-ms", type=float, default=1.0,
                    help="allowed duration difference where the oracle gives one (default 1 ms)")
    ap.add_argument("--no-durations", action="append", type=int, default=[], metavar="TRACK",
                    help="do not compare the durations of TRACK")
    ap.add_argument("--no-keys", action="append", type=int, default=[], metavar="TRACK",
                    help="do not compare the clean points of TRACK")
    ap.add_argument("--no-last-duration", action="append", type=int, default=[], metavar="TRACK",
                    help="do not compare the duration of the last frame of TRACK")
    ap.add_argument("--block-times-only", action="append", type=int, default=[], metavar="TRACK",
                    help="with --media, compare times of the first frame of each block of TRACK only")
    ap.add_argument("--media", help="the Matroska file, read for the lacing")
    ap.add_argument("--extra-leading", action="append", metavar="TRACK:N",
                    help="skip the first N delivered frames of TRACK")
    ap.add_argument("--skip-track-frames", action="append", metavar="TRACK:N",
                    help="skip the first N oracle frames of TRACK")
    ap.add_argument("--tracks", help="comma-separated track numbers to compare")
    args = ap.parse_args()

    try:
        expected = read_frames(args.oracle)
        delivered = read_frames(args.delivered)
        extra = track_counts(args.extra_leading, "n")
        skip = track_counts(args.skip_track_frames, "n")
        tolerances = track_counts(args.tolerance, "ms")
        offsets = track_counts(args.track_offset, "ms")
        if args.tracks:
            wanted = [int(t) for t in args.tracks.split(",") if t.strip()]
            expected = OrderedDict((t, expected.get(t, [])) for t in wanted)
            delivered = OrderedDict((t, v) for t, v in delivered.items() if t in wanted)
        if args.block_times_only and not args.media:
            raise InputError("--block-times-only needs --media")
        places = lace_positions(args.media) if args.block_times_only else {}
    except (InputError, OSError, ValueError) as e:
        print(f"compare-frames: {e}", file=sys.stderr)
        return 2

    totals = []
    any_failed = False
    for track in sorted(set(expected) | set(delivered)):
        want = expected.get(track)
        got = delivered.get(track, [])
        if want is None:
            print(f"track {track}: delivered {len(got)} frame(s) but the oracle has no such track"
                  f" (first at delivered line {got[0][0]})")
            totals.append((track, 0, len(got)))
            any_failed = True
            continue
        notes = []
        if extra.get(track):
            notes.append(f"skipped {min(extra[track], len(got))} extra leading delivered frame(s)")
            got = got[extra[track]:]
        if skip.get(track):
            notes.append(f"skipped {min(skip[track], len(want))} leading oracle frame(s)")
            want = want[skip[track]:]
        if notes:
            print(f"track {track}: " + "; ".join(notes))
        try:
            passed, failed, first = compare_track(
                track, want, got, offsets.get(track, args.offset_ms), tolerances.get(track, args.tolerance_ms),
                not args.no_times, track in args.key_times_only,
                None if args.no_times or track in args.no_durations else args.duration_tolerance_ms,
                track not in args.no_keys,
                places.get(track, [])[skip.get(track, 0):] if track in args.block_times_only else None,
                track not in args.no_last_duration)
        except InputError as e:
            print(f"compare-frames: {e}", file=sys.stderr)
            return 2
        if first:
            print(first)
            any_failed = True
        totals.append((track, passed, failed))

    for t in set(extra) | set(skip) | set(tolerances) | set(offsets) | set(args.key_times_only) | \
            set(args.no_durations) | set(args.no_keys) | set(args.no_last_duration) | set(args.block_times_only):
        if t not in expected:
            print(f"warning: option given for track {t}, which is not compared", file=sys.stderr)

    parts = [f"track {t}: {p} passed, {f} failed" for t, p, f in totals]
    all_passed = sum(p for _, p, _ in totals)
    all_failed = sum(f for _, _, f in totals)
    parts.append(f"total: {all_passed} passed, {all_failed} failed")
    print("; ".join(parts))
    return 1 if any_failed else 0


if __name__ == "__main__":
    sys.exit(main())
