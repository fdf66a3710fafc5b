#!/usr/bin/env bash
# Whole-process comparison of the mkvsource tool with ffmpeg and with a walker over Debian's
# libwebm, on a large realistic file, all in one run with the commands alternating.
#
#   scripts/bench-compare.sh [--runs N] [--skip-curve] [--wine] [--data-only]
#
# Builds the native tree (and with it the benchmarks and the libwebm walker) unless it is there,
# makes the data once into build/bench-data (never committed; kept between runs):
#   big.mkv          20 minutes: 720p H.264 at 8 Mb/s, AAC, AC-3 and SRT tracks, with cues
#   big-nocues.mkv   the same without cues
#   tracks-N.mkv     N = 1, 2, 4, 8, 16 H.264 tracks of 8/N Mb/s each: the same size, more streams
# then prints, per row, the median wall time and peak memory of each command and the ratios of
# the row's first command to each (scripts/measure-processes.py), and the in-process benchmarks
# over the same file (bench/core_bench, bench/reading_bench). While the mkvsource tool is not
# built, its rows say so and bench/core_pull (the demux core alone, as a whole process) stands
# first in each row instead.
#
# Environment: RUNS (default 5), BENCH_DATA (default build/bench-data), MINUTES (default 20),
# THREADS (encoder threads, default nproc).
set -euo pipefail

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$SCRIPTS")
RUNS=${RUNS:-5}
SKIP_CURVE=0
DATA_ONLY=0
WINE=0
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS=$2; shift 2 ;;
        --skip-curve) SKIP_CURVE=1; shift ;;
        --data-only) DATA_ONLY=1; shift ;;
        --wine) WINE=1; shift ;;
        *) echo "usage: $0 [--runs N] [--skip-curve] [--wine] [--data-only]" >&2; exit 2 ;;
    esac
done
DATA=${BENCH_DATA:-$ROOT/build/bench-data}
MINUTES=${MINUTES:-20}
THREADS=${THREADS:-$(nproc)}
BUILD=$ROOT/build/native

for tool in ffmpeg ffprobe mkvmerge python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench-compare: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

die() { echo "bench-compare: $*" >&2; exit 1; }
say() { echo "bench-compare: $*" >&2; }

# --- build ----------------------------------------------------------------------------------

if [ "$DATA_ONLY" -eq 0 ]; then
    if [ ! -f "$BUILD/build.ninja" ]; then
        (cd "$ROOT" && cmake --preset native >/dev/null)
    fi
    cmake --build "$BUILD" -j "$(nproc)" >/dev/null || die "the native build failed"
    if [ "$WINE" -eq 1 ]; then
        command -v wine >/dev/null || die "--wine: wine is missing (scripts/setup.sh)"
        if [ ! -f "$ROOT/build/win32/build.ninja" ]; then (cd "$ROOT" && cmake --preset win32 >/dev/null); fi
        cmake --build "$ROOT/build/win32" -j "$(nproc)" >/dev/null || die "the win32 build failed"
    fi
fi
WIN32_BIN=$ROOT/build/win32/bin
TOOL=$BUILD/tools/mkvsource/mkvsource
WALKER=$BUILD/bench/webm_walker
READING_BENCH=$BUILD/bench/reading_bench

# --- data -----------------------------------------------------------------------------------

mkdir -p "$DATA"
WORK=$(mktemp -d "$DATA/.work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# mkvmerge exits 1 on warnings (accepted) and 2 on errors.
mkvm() {
    local rc=0
    mkvmerge "$@" >"$WORK/mkvmerge.log" 2>&1 || rc=$?
    [ "$rc" -lt 2 ] || { cat "$WORK/mkvmerge.log" >&2; die "mkvmerge failed: $*"; }
}

# One piece of SEGMENT seconds is encoded; the file is that piece appended to itself (mkvmerge
# '+'), which is as real to a demuxer as one long encode and takes seconds instead of minutes.
SEGMENT=60
PIECES=$((MINUTES * 60 / SEGMENT))

# A noisy moving pattern so that the encoder needs its bitrate, as camera footage does.
video_piece() {  # OUT BITRATE
    ff -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$SEGMENT,noise=alls=12:allf=t" \
        -c:v libx264 -preset ultrafast -b:v "$2" -maxrate "$2" -bufsize 16M -g 60 -pix_fmt yuv420p \
        -threads "$THREADS" "$1"
}

write_srt() {  # OUT: a line every 2 seconds of the piece
    local i s
    : >"$1"
    for ((i = 0; i < SEGMENT / 2; i++)); do
        s=$((i * 2))
        printf '%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nLine %d\n\n' $((i + 1)) $((s / 60)) $((s % 60)) \
            $((s / 60)) $((s % 60)) $((i + 1)) >>"$1"
    done
}

# Appends PIECES copies of the piece: OUT PIECE [mkvmerge options...]
append_pieces() {
    local out=$1 piece=$2 i
    shift 2
    local args=("$@" -o "$WORK/out.mkv" "$piece")
    for ((i = 1; i < PIECES; i++)); do args+=(+ "$piece"); done
    mkvm "${args[@]}"
    mv "$WORK/out.mkv" "$out"
}

make_data() {
    local big=$DATA/big.mkv nocues=$DATA/big-nocues.mkv
    if [ ! -s "$big" ] || [ ! -s "$nocues" ]; then
        say "making the ${MINUTES}-minute file (once; kept in $DATA)"
        video_piece "$WORK/v.mkv" 8M
        ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$SEGMENT" -ac 2 -c:a aac -b:a 128k "$WORK/aac.mka"
        ff -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$SEGMENT" -ac 2 -c:a ac3 -b:a 192k "$WORK/ac3.mka"
        write_srt "$WORK/sub.srt"
        mkvm -o "$WORK/piece.mkv" "$WORK/v.mkv" "$WORK/aac.mka" "$WORK/ac3.mka" "$WORK/sub.srt"
        [ -s "$big" ] || append_pieces "$big" "$WORK/piece.mkv"
        [ -s "$nocues" ] || append_pieces "$nocues" "$WORK/piece.mkv" --no-cues
    fi
    local n curve=(1 2 4 8 16)
    [ "$SKIP_CURVE" -eq 1 ] && curve=()
    for n in "${curve[@]}"; do
        [ -s "$DATA/tracks-$n.mkv" ] && continue
        say "making tracks-$n.mkv"
        video_piece "$WORK/v$n.mkv" "$((8000 / n))k"
        local inputs=() i
        for ((i = 0; i < n; i++)); do inputs+=("$WORK/v$n.mkv"); done
        mkvm -o "$WORK/piece$n.mkv" "${inputs[@]}"
        append_pieces "$DATA/tracks-$n.mkv" "$WORK/piece$n.mkv"
    done
}

make_data
[ "$DATA_ONLY" -eq 1 ] && exit 0

# --- whole processes -----------------------------------------------------------------------

[ -x "$WALKER" ] || die "bench/webm_walker is not built (libwebm-dev missing? scripts/setup.sh installs it)"
CORE=$BUILD/bench/core_pull
BIG=$DATA/big.mkv
NOCUES=$DATA/big-nocues.mkv
NO_TOOL="the mkvsource tool (tools/mkvsource) is not built in this tree yet"
FFMPEG="ffmpeg -nostdin -v error"

# One plan line: KIND LABEL TEXT, tab-separated.
plan() { printf '%s\t%s\t%s\n' "$@"; }
tool_or_wait() {  # LABEL COMMAND...
    local label=$1
    shift
    if [ -x "$TOOL" ]; then plan cmd "$label" "$TOOL $*"; else plan waits "$label" "$NO_TOOL"; fi
}

make_plan() {
    printf 'row\tFull pull of big.mkv: every frame of its 4 tracks (%s)\n' "$(du -h "$BIG" | cut -f1)"
    tool_or_wait "mkvsource samples --format null" samples "$BIG" --format null
    plan cmd "core_pull (demux core alone)" "$CORE $BIG"
    plan cmd "core_pull --no-cache (reads uncached)" "$CORE $BIG --no-cache"
    plan cmd "ffmpeg -map 0 -c copy -f null" "$FFMPEG -i $BIG -map 0 -c copy -f null -"
    plan cmd "webm_walker (libwebm, copies every frame)" "$WALKER $BIG"

    printf 'row\tOpening big-nocues.mkv (no cues: the cluster index is built)\n'
    tool_or_wait "mkvsource info" info "$NOCUES"
    plan cmd "core_pull --open-only" "$CORE $NOCUES --open-only"
    plan cmd "ffprobe -show_streams" "ffprobe -v error -show_streams $NOCUES"

    printf 'row\tSeek to 900 s in big.mkv and take the first video frame\n'
    tool_or_wait "mkvsource seek F 900" seek "$BIG" 900
    plan cmd "core_pull --seek 900" "$CORE $BIG --seek 900"
    plan cmd "ffmpeg -ss 900 -map 0:v -frames:v 1" "$FFMPEG -ss 900 -i $BIG -map 0:v -c copy -frames:v 1 -f null -"

    local n curve=(1 2 4 8 16)
    [ "$SKIP_CURVE" -eq 1 ] && curve=()
    for n in "${curve[@]}"; do
        printf 'row\tCost curve: full pull of tracks-%s.mkv (%s H.264 tracks, %s)\n' "$n" "$n" \
            "$(du -h "$DATA/tracks-$n.mkv" | cut -f1)"
        tool_or_wait "mkvsource samples --format null" samples "$DATA/tracks-$n.mkv" --format null
        plan cmd "core_pull (demux core alone)" "$CORE $DATA/tracks-$n.mkv"
        plan cmd "ffmpeg -map 0 -c copy -f null" "$FFMPEG -i $DATA/tracks-$n.mkv -map 0 -c copy -f null -"
        plan cmd "webm_walker (libwebm, copies every frame)" "$WALKER $DATA/tracks-$n.mkv"
    done
    printf 'row\tThe full pull of big.mkv under Wine (mkvsource.exe and the DLL, win32 build)\n'
    tool_or_wait "mkvsource samples --format null (native)" samples "$BIG" --format null
    if [ "$WINE" -eq 0 ]; then
        plan waits "wine mkvsource.exe samples --via handler" "run with --wine (builds the win32 preset)"
    elif [ ! -f "$WIN32_BIN/mkvsource.exe" ]; then
        plan waits "wine mkvsource.exe samples --via handler" "mkvsource.exe is not built in this tree yet"
    else
        # The DLL next to the program, reached through its class object (no registration needed).
        # Peak memory is that of the wine process the measurement waits for.
        plan cmd "wine mkvsource.exe samples --via handler" \
            "cd $WIN32_BIN && wine mkvsource.exe samples 'Z:${BIG//\//\\}' --via handler --format null"
    fi
}

echo "bench-compare: $RUNS runs per command, alternating; medians. Ratios: the row's first measured"
echo "command / this one (below 1: the first is cheaper). Peak memory: maximum resident set size."
[ -x "$TOOL" ] || echo "bench-compare: rows marked 'waits' need $NO_TOOL."
if [ "$WINE" -eq 1 ]; then
    # shellcheck source=wine-env.sh
    source "$SCRIPTS/wine-env.sh"
    wine_env_start >/dev/null || die "no Wine prefix"
    trap 'rm -rf "$WORK"; wine_env_stop' EXIT
fi
status=0
make_plan | python3 "$SCRIPTS/measure-processes.py" --runs "$RUNS" || status=$?

# --- in process ----------------------------------------------------------------------------

echo
echo "In-process benchmarks over big.mkv (Google Benchmark; window 0 = reads uncached):"
MKV_BENCH_FILE=$BIG MKV_BENCH_DATA=$DATA "$BUILD/bench/core_bench" --benchmark_counters_tabular=true 2>/dev/null | grep -v '^\*\*\*WARNING' || status=1
MKV_BENCH_FILE=$BIG MKV_BENCH_DATA=$DATA "$READING_BENCH" --benchmark_counters_tabular=true \
    --benchmark_filter='big/window:(0/windows:0|65536/windows:16)' 2>/dev/null | grep -v '^\*\*\*WARNING' || status=1
exit $status
