#!/usr/bin/env python3
"""Whole-process wall time and peak memory of commands, measured side by side, and targets over them.

Reads a plan on standard input, one line per entry, fields separated by tabs:

    row<TAB>TITLE                     starts a row
    cmd<TAB>LABEL<TAB>COMMAND[<TAB>KEY]   a command of the current row (a shell command line)
    waits<TAB>LABEL<TAB>REASON[<TAB>KEY]  a command that cannot run yet (printed, not measured)
    target<TAB>TEXT<TAB>wall<TAB>KEY<TAB>REFERENCE_KEY<TAB>LIMIT
                                      median wall time of KEY / that of REFERENCE_KEY, at most LIMIT
    target<TAB>TEXT<TAB>mem<TAB>KEY<TAB>REFERENCE_KEY<TAB>LIMIT
                                      the same for the median peak memory
    target<TAB>TEXT<TAB>peak<TAB>KEY[,KEY...]<TAB>LIMIT_MIB
                                      the largest median peak memory of the commands, at most LIMIT_MIB
    target<TAB>TEXT<TAB>waits<TAB>REASON  a target that cannot be measured in this run

Every command of a row runs once unmeasured (so the file is in the page cache for all alike),
then RUNS times, the commands of the row alternating: A B C A B C ... Wall time is taken around
/usr/bin/time, which reports the peak resident set size of the command. Prints per row the median
wall time and peak memory of each command, and the ratios of the row's first measured command to
each (first / this: below 1 means the first is cheaper); then every target with its figure, its
limit and "met" or "not met" (a target whose commands wait or failed says so).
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
    # Standard error goes to a file, not a pipe: processes a command leaves running (Wine's
    # services) would hold a pipe open and the wait for its end would never end.
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report, \
            tempfile.TemporaryFile("w+b", suffix=".err") as errors:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, "sh", "-c", command],
                              stdout=subprocess.DEVNULL, stderr=errors)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"exit status {done.returncode}: {command}\n{errors.read().decode(errors='replace')[-2000:]}")
        lines = [line for line in report.read().splitlines() if line.strip()]
        return wall, int(lines[-1])


def read_plan(stream):
    """(rows, targets, entries by key)."""
    rows, targets, keyed = [], [], {}
    for raw in stream:
        line = raw.rstrip("\n")
        if not line.strip():
            continue
        fields = line.split("\t")
        if fields[0] == "row" and len(fields) == 2:
            rows.append({"title": fields[1], "entries": []})
        elif fields[0] in ("cmd", "waits") and rows and len(fields) in (3, 4):
            entry = {"kind": fields[0], "label": fields[1], "text": fields[2], "walls": [], "peaks": [],
                     "error": None}
            rows[-1]["entries"].append(entry)
            if len(fields) == 4:
                if fields[3] in keyed:
                    raise SystemExit(f"measure-processes: key {fields[3]!r} used twice")
                keyed[fields[3]] = entry
        elif fields[0] == "target" and (
                (len(fields) == 6 and fields[2] in ("wall", "mem")) or
                (len(fields) == 5 and fields[2] == "peak") or (len(fields) == 4 and fields[2] == "waits")):
            targets.append({"text": fields[1], "measure": fields[2], "args": fields[3:]})
        else:
            raise SystemExit(f"measure-processes: bad plan line: {line!r}")
    for target in targets:
        keys = target["args"][:2] if target["measure"] in ("wall", "mem") else \
            target["args"][0].split(",") if target["measure"] == "peak" else []
        unknown = [k for k in keys if k not in keyed]
        if unknown:
            raise SystemExit(f"measure-processes: target {target['text']!r} names no command {unknown}")
        target["entries"] = [keyed[k] for k in keys]
    return rows, targets


def measure_row(row, runs):
    commands = [e for e in row["entries"] if e["kind"] == "cmd"]
    for entry in commands:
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


def median_wall(entry):
    return statistics.median(entry["walls"])


def median_peak_mib(entry):
    return statistics.median(entry["peaks"]) / 1024.0


def print_row(row, out, width):
    print(f"\n{row['title']}", file=out)
    print(f"  {'command':<{width}} {'wall s':>8} {'peak MiB':>9} {'wall ratio':>11} {'mem ratio':>10}", file=out)
    reference = next((e for e in row["entries"] if e["kind"] == "cmd" and e["walls"]), None)
    for entry in row["entries"]:
        if entry["kind"] == "waits":
            print(f"  {entry['label']:<{width}} {'-':>8} {'-':>9} {'-':>11} {'-':>10}   waits: {entry['text']}", file=out)
            continue
        if entry["error"] or not entry["walls"]:
            print(f"  {entry['label']:<{width}} failed: {(entry['error'] or 'no runs').splitlines()[0]}", file=out)
            continue
        wall, peak = median_wall(entry), median_peak_mib(entry)
        print(f"  {entry['label']:<{width}} {wall:>8.3f} {peak:>9.1f} {median_wall(reference) / wall:>11.2f} "
              f"{median_peak_mib(reference) / peak:>10.2f}", file=out)


def evaluate(target):
    """(figure text, limit text, result) of a target."""
    measure, args = target["measure"], target["args"]
    if measure == "waits":
        return "-", "-", f"waits: {args[0]}"
    waiting = [e for e in target["entries"] if e["kind"] == "waits"]
    if waiting:
        return "-", "-", f"waits: {waiting[0]['label']}: {waiting[0]['text']}"
    failed = [e for e in target["entries"] if e["error"] or not e["walls"]]
    if failed:
        return "-", "-", f"failed: {failed[0]['label']}"
    if measure == "peak":
        limit = float(args[1])
        worst = max(target["entries"], key=median_peak_mib)
        figure = median_peak_mib(worst)
        return f"{figure:.1f} MiB", f"<= {limit:g} MiB", \
            ("met" if figure <= limit else "not met") + f" (largest: {worst['label']})"
    entry, reference = target["entries"]
    limit = float(args[2])
    figure = median_wall(entry) / median_wall(reference) if measure == "wall" else \
        median_peak_mib(entry) / median_peak_mib(reference)
    return f"{figure:.2f}x", f"<= {limit:.2f}x", "met" if figure <= limit else "not met"


def print_targets(targets, out):
    if not targets:
        return
    width = max(len(t["text"]) for t in targets)
    print("\nTargets (medians of the runs above)", file=out)
    print(f"  {'target':<{width}} {'figure':>10} {'limit':>12}   result", file=out)
    for target in targets:
        figure, limit, result = evaluate(target)
        print(f"  {target['text']:<{width}} {figure:>10} {limit:>12}   {result}", file=out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        raise SystemExit("measure-processes: /usr/bin/time is missing (Debian package time)")
    rows, targets = read_plan(sys.stdin)
    width = max([46] + [len(e["label"]) for row in rows for e in row["entries"]])
    for row in rows:
        measure_row(row, args.runs)
        print_row(row, sys.stdout, width)
        sys.stdout.flush()
    print_targets(targets, sys.stdout)
    failed = [e for row in rows for e in row["entries"] if e["kind"] == "cmd" and e["error"]]
    for entry in failed:
        print(f"\nmeasure-processes: {entry['label']}: {entry['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
