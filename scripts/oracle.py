#!/usr/bin/env python3
"""Reference frame list of a Matroska/WebM file, as ffmpeg demuxes it.

usage: oracle.py FILE [-o OUT.csv] [--json MKVMERGE.json] [--no-copyts]

Runs `ffmpeg -copyts -i FILE -map 0 -c copy -f framehash -hash CRC32 -` (size
and zlib CRC-32 of every packet, in ffmpeg's packet order) and
`mkvmerge -J FILE`, and writes a CSV:

    track,pts_ms,duration_ms,size,crc32,key

track     Matroska track number (TrackNumber, mkvmerge's properties.number).
          ffmpeg numbers the tracks' streams in file order, as mkvmerge lists
          them; attachments follow as extra streams without packets.
pts_ms    presentation time in milliseconds, converted exactly from the
          stream's time base and rounded to 0.0001 ms (100 ns); an integer
          when exact.  Empty when ffmpeg has no time for the packet (frames
          inside a lace when the track has no default duration).
          This is the block's own time: -copyts keeps ffmpeg from shifting
          the whole file by its earliest time (which, with Opus, is negative).
          ffmpeg's demuxer does subtract a track's CodecDelay (Opus: 6.5 ms,
          rounded to the time base) and interpolates times inside laces in
          whole time-base units.  --no-copyts gives ffmpeg's shifted times.
duration_ms  same units; 0 when unknown.
size      packet size in bytes (with any removed header restored).
crc32     zlib CRC-32 of the packet, 8 lowercase hex digits.
key       1 when ffmpeg flags the packet as a key frame, else 0 (from
          `ffprobe -show_entries packet=stream_index,flags`, matched to the
          framehash packets by their order within each stream).

Size and CRC-32 are those of the frame as the block stores it.  Where
ffmpeg's packet differs, the stored frame is restored: a D_WEBVTT/* block
(WebM's WebVTT) is "identifier LF settings LF text" and ffmpeg keeps only the
text (identifier and settings go to side data), so the two line feeds are put
back; a packet whose identifier or settings were not empty (side data present)
cannot be restored and fails the oracle.

--json reads mkvmerge's identification from a file instead of running it.
FFMPEG and MKVMERGE in the environment override the tool names.
"""
import argparse
import csv
import json
import os
import signal
import subprocess
import sys
import zlib
from fractions import Fraction

FFMPEG = os.environ.get("FFMPEG", "ffmpeg")
FFPROBE = os.environ.get("FFPROBE", "ffprobe")
MKVMERGE = os.environ.get("MKVMERGE", "mkvmerge")

# ffmpeg media type -> mkvmerge track type
TRACK_TYPES = {"video": "video", "audio": "audio", "subtitle": "subtitles"}
NO_PTS = -9223372036854775808  # AV_NOPTS_VALUE as framehash prints it


class OracleError(Exception):
    pass


def run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise OracleError(f"{' '.join(cmd)} failed ({proc.returncode}):\n"
                          + proc.stderr.decode(errors="replace"))
    return proc.stdout.decode()


def format_ms(value):
    """Exact milliseconds, rounded half-even to 0.0001 ms."""
    ticks = round(value * 10000)
    sign = "-" if ticks < 0 else ""
    whole, frac = divmod(abs(ticks), 10000)
    if frac == 0:
        return f"{sign}{whole}"
    return f"{sign}{whole}.{frac:04d}".rstrip("0")


def parse_framehash(text):
    """Returns (streams, packets): streams maps index -> {tb, media_type,
    codec_id}; packets is a list of (index, pts, duration, size, crc)."""
    streams = {}
    packets = []
    for line in text.splitlines():
        if line.startswith("#"):
            key, sep, value = line[1:].partition(":")
            if not sep or " " not in key:
                continue
            name, _, index = key.rpartition(" ")
            if not index.isdigit():
                continue
            entry = streams.setdefault(int(index), {})
            value = value.strip()
            if name == "tb":
                num, _, den = value.partition("/")
                entry["tb"] = Fraction(int(num), int(den))
            elif name in ("media_type", "codec_id"):
                entry[name] = value
            continue
        if not line.strip():
            continue
        fields = [f.strip() for f in line.split(",")]
        # Packet side data (e.g. Opus/Vorbis skip samples, from the container's
        # DiscardPadding or CodecDelay) follows as "S=n, size, hash, ...": it
        # is not part of the packet's bytes and is left out.
        if len(fields) < 6 or (len(fields) > 6 and not fields[6].startswith("S=")):
            raise OracleError(f"unexpected framehash line: {line!r}")
        index, _dts, pts, duration, size, crc = fields[:6]
        packets.append((int(index), int(pts), int(duration), int(size), crc.lower(), len(fields) > 6))
    return streams, packets


def map_streams(streams, identification):
    """ffmpeg stream index -> Matroska track number; checks the media types
    agree so a track ffmpeg skipped cannot shift the mapping silently."""
    tracks = identification.get("tracks", [])
    mapping = {}
    track_streams = sorted(i for i, s in streams.items() if s.get("media_type") != "attachment")
    if track_streams != list(range(len(track_streams))):
        raise OracleError(f"track streams are not numbered first: {track_streams}")
    if len(track_streams) != len(tracks):
        raise OracleError(f"ffmpeg shows {len(track_streams)} track streams, "
                          f"mkvmerge {len(tracks)} tracks")
    for index, track in zip(track_streams, tracks):
        ff_type = streams[index].get("media_type")
        if TRACK_TYPES.get(ff_type) != track.get("type"):
            raise OracleError(f"stream {index} is {ff_type} in ffmpeg but track "
                              f"{track['properties'].get('number')} is {track.get('type')}")
        mapping[index] = track["properties"]["number"]
    return mapping


def restore_webm_webvtt(path, identification, mapping, packets):
    """D_WEBVTT/* packets as the blocks store them: the empty identifier and settings lines that
    ffmpeg's demuxer takes off are put back before the text (the text itself comes from a second
    ffmpeg run that copies the track's packets out one after the other)."""
    codecs = {t["properties"]["number"]: t["properties"].get("codec_id", "") for t in identification["tracks"]}
    webm_vtt = [i for i, number in mapping.items() if codecs.get(number, "").startswith("D_WEBVTT/")]
    if not webm_vtt:
        return packets
    restored = list(packets)
    for index in webm_vtt:
        data = subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-i", path, "-map", f"0:{index}", "-c", "copy",
                               "-f", "data", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if data.returncode != 0:
            raise OracleError(f"ffmpeg could not copy out stream {index}: {data.stderr.decode(errors='replace')}")
        at = 0
        for n, (i, pts, duration, size, crc, side) in enumerate(packets):
            if i != index:
                continue
            text = data.stdout[at:at + size]
            at += size
            if side:
                raise OracleError(f"stream {index}: a D_WEBVTT packet with an identifier or settings "
                                  "(side data) cannot be restored")
            if len(text) != size or f"{zlib.crc32(text) & 0xffffffff:08x}" != crc:
                raise OracleError(f"stream {index}: the copied-out text does not match packet {n}")
            stored = b"\n\n" + text
            restored[n] = (i, pts, duration, len(stored), f"{zlib.crc32(stored) & 0xffffffff:08x}", side)
        if at != len(data.stdout):
            raise OracleError(f"stream {index}: {len(data.stdout) - at} bytes copied out beyond the packets")
    return restored


def key_flags(path):
    """stream index -> list of key flags (bool) in packet order, as ffprobe demuxes the file."""
    text = run([FFPROBE, "-v", "error", "-show_entries", "packet=stream_index,flags", "-of", "csv=p=0", path])
    flags = {}
    for line in text.splitlines():
        index, _, value = line.strip().partition(",")
        if index.isdigit():
            flags.setdefault(int(index), []).append("K" in value)
    return flags


def oracle_rows(path, identification=None, copyts=True):
    if identification is None:
        identification = json.loads(run([MKVMERGE, "-J", path]))
    if not identification.get("container", {}).get("recognized", False):
        raise OracleError(f"mkvmerge does not recognize {path}")
    text = run([FFMPEG, "-nostdin", "-v", "error"] + (["-copyts"] if copyts else [])
               + ["-i", path, "-map", "0", "-c", "copy", "-f", "framehash", "-hash", "CRC32", "-"])
    streams, packets = parse_framehash(text)
    mapping = map_streams(streams, identification)
    packets = restore_webm_webvtt(path, identification, mapping, packets)
    keys = key_flags(path)
    seen = {}
    rows = []
    for index, pts, duration, size, crc, _side in packets:
        n = seen[index] = seen.get(index, -1) + 1
        stream_keys = keys.get(index, [])
        if n >= len(stream_keys):
            raise OracleError(f"ffprobe lists fewer packets than ffmpeg on stream {index}")
        if index not in mapping:
            raise OracleError(f"packet on stream {index}, which is not a track")
        tb = streams[index].get("tb")
        if tb is None:
            raise OracleError(f"no time base for stream {index}")
        if len(crc) != 8:
            raise OracleError(f"unexpected CRC {crc!r}")
        rows.append((mapping[index],
                     "" if pts == NO_PTS else format_ms(pts * tb * 1000),
                     format_ms(duration * tb * 1000),
                     size, crc, 1 if stream_keys[n] else 0))
    return rows


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    ap = argparse.ArgumentParser(description="Reference frame list (CSV) of a Matroska file.")
    ap.add_argument("file")
    ap.add_argument("-o", "--output", help="CSV to write (default: standard output)")
    ap.add_argument("--json", help="saved `mkvmerge -J` output of FILE")
    ap.add_argument("--no-copyts", action="store_true",
                    help="let ffmpeg shift all times by the file's earliest time")
    args = ap.parse_args()
    try:
        identification = None
        if args.json:
            with open(args.json) as f:
                identification = json.load(f)
        rows = oracle_rows(args.file, identification, copyts=not args.no_copyts)
    except (OracleError, OSError, ValueError, KeyError) as e:
        print(f"oracle: {args.file}: {e}", file=sys.stderr)
        return 1
    out = open(args.output, "w", newline="") if args.output else sys.stdout
    try:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(["track", "pts_ms", "duration_ms", "size", "crc32", "key"])
        w.writerows(rows)
    finally:
        if args.output:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
