#!/usr/bin/env python3
"""Whole-process wall time and peak memory of commands, measured side by side.

Reads a plan on standard input, one line per entry, fields separated by tabs:

    row<TAB>TITLE                     starts a row
    cmd<TAB>LABEL<TAB>COMMAND         a command of the current row (a shell command line)
    waits<TAB>LABEL<TAB>REASON        a command that cannot run yet (printed, not measured)

Every command of a row runs once unmeasured (so the file is in the page cache for all alike),
then RUNS times, the commands of the row alternating: A B C A B C ... Wall time is taken around
/usr/bin/time, which reports the peak resident set size (its own ~2 MiB included, as for every
command). Prints per row the median wall time and peak memory of each command, and the ratios of
the row's first measured command to each (first / this: below 1 means the first is cheaper).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command):
    """(wall seconds, peak KiB) of one run; raises when the command fails."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, "sh", "-c", command],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"exit status {done.returncode}: {command}\n{done.stderr.decode(errors='replace')[-2000:]}")
        lines = [line for line in report.read().splitlines() if line.strip()]
        return wall, int(lines[-1])


def read_plan(stream):
    rows = []
    for raw in stream:
        line = raw.rstrip("\n")
        if not line.strip():
            continue
        fields = line.split("\t")
        if fields[0] == "row":
            rows.append({"title": fields[1], "entries": []})
        elif fields[0] in ("cmd", "waits") and rows and len(fields) == 3:
            rows[-1]["entries"].append({"kind": fields[0], "label": fields[1], "text": fields[2]})
        else:
            raise SystemExit(f"measure-processes: bad plan line: {line!r}")
    return rows


def measure_row(row, runs):
    commands = [e for e in row["entries"] if e["kind"] == "cmd"]
    for entry in commands:
        entry["walls"], entry["peaks"], entry["error"] = [], [], None
        try:
            run_once(entry["text"])  # warm-up, not counted
        except RuntimeError as failure:
            entry["error"] = str(failure)
    for _ in range(runs):
        for entry in commands:
            if entry["error"]:
                continue
            try:
                wall, peak = run_once(entry["text"])
            except RuntimeError as failure:
                entry["error"] = str(failure)
                continue
            entry["walls"].append(wall)
            entry["peaks"].append(peak)


def print_row(row, out):
    print(f"\n{row['title']}", file=out)
    print(f"  {'command':<44} {'wall s':>8} {'peak MiB':>9} {'wall ratio':>11} {'mem ratio':>10}", file=out)
    reference = next((e for e in row["entries"] if e["kind"] == "cmd" and e["walls"]), None)
    for entry in row["entries"]:
        if entry["kind"] == "waits":
            print(f"  {entry['label']:<44} {'-':>8} {'-':>9} {'-':>11} {'-':>10}   waits: {entry['text']}", file=out)
            continue
        if entry["error"] or not entry["walls"]:
            print(f"  {entry['label']:<44} failed: {(entry['error'] or 'no runs').splitlines()[0]}", file=out)
            continue
        wall = statistics.median(entry["walls"])
        peak = statistics.median(entry["peaks"]) / 1024.0
        ref_wall = statistics.median(reference["walls"])
        ref_peak = statistics.median(reference["peaks"]) / 1024.0
        print(f"  {entry['label']:<44} {wall:>8.3f} {peak:>9.1f} {ref_wall / wall:>11.2f} {ref_peak / peak:>10.2f}",
              file=out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("measure-processes: /usr/bin/time is missing (Debian package time)")
    rows = read_plan(sys.stdin)
    for row in rows:
        measure_row(row, args.runs)
        print_row(row, sys.stdout)
        sys.stdout.flush()
    failed = [e for row in rows for e in row["entries"] if e["kind"] == "cmd" and e.get("error")]
    for entry in failed:
        print(f"\nmeasure-processes: {entry['label']}: {entry['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
