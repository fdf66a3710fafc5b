"""Running the mkvsource tool from the tests, and reading what it prints."""
import csv
import io
import subprocess

# No run of the tool on a corpus file or the bundled sample comes near this.
TIMEOUT_S = 120


class Run:
    def __init__(self, args, completed):
        self.args = args
        self.status = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def describe(self):
        return f"mkvsource {' '.join(self.args)}: status {self.status}\nstderr: {self.err.strip()}"


def run(tool, *args):
    completed = subprocess.run([tool, *args], capture_output=True, text=True, timeout=TIMEOUT_S)
    return Run(list(args), completed)


def samples_by_stream(csv_text):
    """stream index -> list of dict rows, in delivery order."""
    streams = {}
    for row in csv.DictReader(io.StringIO(csv_text)):
        streams.setdefault(int(row["stream"]), []).append(row)
    return streams


def parse_seek(text):
    """[{target, reached, took_ms, streams: {index: {track, time, key, size, crc32} or None}}]"""
    seeks = []
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "seek":
            values = dict(f.split("=", 1) for f in fields[1:])
            seeks.append({"target": int(values["target"]),
                          "reached": None if values["reached"] == "-" else int(values["reached"]),
                          "took_ms": float(values["took_ms"]), "streams": {}})
        else:
            values = dict(f.split("=", 1) for f in fields if "=" in f)
            entry = None if "end" in fields else {
                "track": int(values["track"]), "time": int(values["time"]), "key": values["key"] == "1",
                "size": int(values["size"]), "crc32": values["crc32"]}
            seeks[-1]["streams"][int(values["stream"])] = entry
    return seeks


class Checks:
    """Collects failures so one run reports every problem it found."""

    def __init__(self, name):
        self.name = name
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def finish(self):
        for failure in self.failures:
            print(f"FAIL {self.name}: {failure}")
        if not self.failures:
            print(f"ok {self.name}")
        return 1 if self.failures else 0
