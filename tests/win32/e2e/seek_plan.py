#!/usr/bin/env python3
"""Writes the seek plan of the end-to-end probe: targets and the key frames they must land on.

usage: seek_plan.py OUT.csv FILE WINDOWS_PATH [FILE WINDOWS_PATH ...]

For each file (with NAME.oracle.csv and NAME.json from scripts/make-corpus.sh beside it), the
first video track's key frames come from ffprobe's packet flags, and their sizes and CRC-32 from
the oracle in the layout the source delivers (tools/mkvsource/tests/oracle_differences.py: H.264
and HEVC key frames in Annex B form with their parameter sets in front).  Every key frame but the first gives two targets: its own time, and 10 ms later
(within the frame, so the key frame still ends after the target and is handed over).  Each line:

    windows_path,target,key_time,key_size,key_crc32        (times in 100 ns)

Source positions and sample times count from the first cluster's timestamp (mkvinfo), so the
plan's times are the file's times less that start.
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "mkvsource",
                                "tests"))
from oracle_differences import delivered_oracle_text  # noqa: E402

FRAME_OFFSET = Fraction(10)  # ms past the key frame


def key_frame_times(path, stream):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", str(stream), "-show_entries",
         "packet=pts,flags:stream=time_base", "-of", "json", path],
        check=True, stdout=subprocess.PIPE).stdout
    data = json.loads(out)
    num, den = data["streams"][0]["time_base"].split("/")
    base = Fraction(int(num), int(den)) * 1000
    return [int(p["pts"]) * base for p in data["packets"] if "K" in p.get("flags", "")]


def first_cluster_ms(path):
    out = subprocess.run(["mkvinfo", "-v", path], check=True, stdout=subprocess.PIPE).stdout.decode()
    m = re.search(r"Cluster timestamp: (\d+):(\d+):(\d+)\.(\d{9})", out)
    if not m:
        sys.exit(f"seek_plan: {path}: no cluster timestamp in mkvinfo's output")
    h, mi, s, ns = (int(g) for g in m.groups())
    return Fraction(((h * 60 + mi) * 60 + s) * 10**9 + ns, 10**6)


def ticks(ms):
    return round(ms * 10000)


def main():
    args = sys.argv[1:]
    if len(args) < 3 or len(args) % 2 != 1:
        sys.exit(__doc__)
    rows = []
    for path, windows_path in zip(args[1::2], args[2::2]):
        tracks = json.load(open(path + ".json"))["tracks"]
        video = [i for i, t in enumerate(tracks) if t["type"] == "video"]
        if not video:
            sys.exit(f"seek_plan: {path} has no video track")
        number = tracks[video[0]]["properties"]["number"]
        frames = {}
        for r in csv.DictReader(io.StringIO(delivered_oracle_text(path))):
            if int(r["track"]) == number and r["pts_ms"] != "":
                frames[Fraction(r["pts_ms"])] = (int(r["size"]), r["crc32"])
        start = first_cluster_ms(path)
        keys = key_frame_times(path, video[0])
        if len(keys) < 2:
            sys.exit(f"seek_plan: {path}: fewer than two key frames")
        for key in keys[1:]:
            if key not in frames:
                sys.exit(f"seek_plan: {path}: no oracle frame at the key frame time {key} ms")
            size, crc = frames[key]
            for target in (key, key + FRAME_OFFSET):
                rows.append((windows_path, ticks(target - start), ticks(key - start), size, crc))
    with open(args[0], "w", newline="") as out:
        out.write("# file,target,key_time,key_size,key_crc32 (100 ns)\n")
        csv.writer(out, lineterminator="\n").writerows(rows)
    print(f"seek_plan: {len(rows)} seeks in {len(args) // 2} file(s)")


if __name__ == "__main__":
    main()
