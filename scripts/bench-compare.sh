#!/usr/bin/env bash
# Whole-process comparison of the mkvsource tool with ffmpeg and with a walker over Debian's
# libwebm, on large realistic files, all in one run with the commands alternating, and the
# performance targets checked against the figures.
#
#   scripts/bench-compare.sh [--runs N] [--skip-curve] [--wine] [--baseline REV] [--data-only]
#
# Builds the native tree (and with it the benchmarks and the libwebm walker) unless it is there,
# makes the data once into build/bench-data (never committed; kept between runs):
#   big.mkv          20 minutes: 720p H.264 at 8 Mb/s, AAC, AC-3 and SRT tracks, with cues
#   big-nocues.mkv   the same without cues
#   tracks-N.mkv     N = 1, 2, 4, 8, 16 H.264 tracks of 8/N Mb/s each: the same size, more streams
#   worst-interleaving.mkv  tracks-2.mkv with its tracks apart: every cluster of track 1, then
#                    every cluster of track 2 (tests/corpus/rewrite_mkv.py separate-tracks), so
#                    that one output lies the whole file behind the other
# then prints, per row, the median wall time and peak memory of each command and the ratios of
# the row's first command to each (scripts/measure-processes.py), every target with its figure
# and "met" or "not met", and the in-process benchmarks over the same file (bench/core_bench,
# bench/reading_bench). Rows and targets that cannot be measured in this run say "waits" and why.
#
# --skip-curve   leaves out the track-count files and the worst interleaving (and their targets)
# --wine         adds the full pull through mkvsource.exe and the DLL under Wine (win32 build),
#                through the handler and through Wine's Source Reader
# --baseline REV builds the mkvsource tool of commit REV in build/baseline/<commit>/ (a copy of
#                that commit's tree, `git archive`; kept between runs) and measures it beside
#                this tree's tool: open, seek and memory must not regress
# --data-only    just makes the files
#
# Environment: RUNS (default 5), BENCH_DATA (default build/bench-data), MINUTES (default 20),
# THREADS (encoder threads, default nproc), JOBS (build jobs, default nproc).
set -euo pipefail

SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$SCRIPTS")
RUNS=${RUNS:-5}
SKIP_CURVE=0
DATA_ONLY=0
WINE=0
BASELINE=
usage() { echo "usage: $0 [--runs N] [--skip-curve] [--wine] [--baseline REV] [--data-only]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) [ $# -ge 2 ] || usage; RUNS=$2; shift 2 ;;
        --skip-curve) SKIP_CURVE=1; shift ;;
        --data-only) DATA_ONLY=1; shift ;;
        --wine) WINE=1; shift ;;
        --baseline) [ $# -ge 2 ] || usage; BASELINE=$2; shift 2 ;;
        *) usage ;;
    esac
done
DATA=${BENCH_DATA:-$ROOT/build/bench-data}
MINUTES=${MINUTES:-20}
THREADS=${THREADS:-$(nproc)}
JOBS=${JOBS:-$(nproc)}
BUILD=$ROOT/build/native

for tool in ffmpeg ffprobe mkvmerge python3 git /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench-compare: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

die() { echo "bench-compare: $*" >&2; exit 1; }
say() { echo "bench-compare: $*" >&2; }

# --- build ----------------------------------------------------------------------------------

BASE_TOOL=
BASE_MISSING=
BASELINE_NAME=
# The baseline's own tree: its sources exported from git (no worktree, nothing of this tree's
# build shared), built with its own presets. Only the tool is built.
build_baseline() {
    local commit short dir
    commit=$(git -C "$ROOT" rev-parse --verify --quiet "$BASELINE^{commit}") || die "--baseline: no commit $BASELINE"
    short=$(git -C "$ROOT" rev-parse --short "$commit")
    BASELINE_NAME=$short
    dir=$ROOT/build/baseline/$commit
    if [ ! -f "$dir/src/CMakeLists.txt" ]; then
        say "exporting $short into $dir/src"
        rm -rf "$dir"
        mkdir -p "$dir/src"
        git -C "$ROOT" archive "$commit" | tar -x -C "$dir/src"
    fi
    if ! git -C "$ROOT" cat-file -e "$commit:tools/mkvsource/CMakeLists.txt" 2>/dev/null; then
        BASE_MISSING="the mkvsource tool is not in $short"
        return
    fi
    say "building the baseline tool of $short"
    if [ ! -f "$dir/src/build/native/build.ninja" ]; then
        (cd "$dir/src" && cmake --preset native >"$dir/configure.log" 2>&1) || die "the baseline's configure failed ($dir/configure.log)"
    fi
    cmake --build "$dir/src/build/native" --target mkvsource_tool -j "$JOBS" >"$dir/build.log" 2>&1 ||
        die "the baseline's build failed ($dir/build.log)"
    BASE_TOOL=$dir/src/build/native/tools/mkvsource/mkvsource
    [ -x "$BASE_TOOL" ] || die "the baseline's build made no $BASE_TOOL"
}

if [ "$DATA_ONLY" -eq 0 ]; then
    if [ ! -f "$BUILD/build.ninja" ]; then
        (cd "$ROOT" && cmake --preset native >/dev/null)
    fi
    cmake --build "$BUILD" -j "$JOBS" >/dev/null || die "the native build failed"
    if [ "$WINE" -eq 1 ]; then
        command -v wine >/dev/null || die "--wine: wine is missing (scripts/setup.sh)"
        if [ ! -f "$ROOT/build/win32/build.ninja" ]; then (cd "$ROOT" && cmake --preset win32 >/dev/null); fi
        cmake --build "$ROOT/build/win32" -j "$JOBS" >/dev/null || die "the win32 build failed"
    fi
    [ -z "$BASELINE" ] || build_baseline
fi
WIN32_BIN=$ROOT/build/win32/bin
TOOL=$BUILD/tools/mkvsource/mkvsource
WALKER=$BUILD/bench/webm_walker
READING_BENCH=$BUILD/bench/reading_bench

# --- data -----------------------------------------------------------------------------------

mkdir -p "$DATA"
WORK=
trap '[ -z "$WORK" ] || rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
# Scratch space next to the data (so that finished files are renamed into place), made only
# when something is made.
need_work() { [ -n "$WORK" ] || WORK=$(mktemp -d "$DATA/.work.XXXXXX"); }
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
        need_work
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
        need_work
        video_piece "$WORK/v$n.mkv" "$((8000 / n))k"
        local inputs=() i
        for ((i = 0; i < n; i++)); do inputs+=("$WORK/v$n.mkv"); done
        mkvm -o "$WORK/piece$n.mkv" "${inputs[@]}"
        append_pieces "$DATA/tracks-$n.mkv" "$WORK/piece$n.mkv"
    done
    if [ "$SKIP_CURVE" -eq 0 ] && [ ! -s "$DATA/worst-interleaving.mkv" ]; then
        say "making worst-interleaving.mkv from tracks-2.mkv"
        need_work
        python3 "$ROOT/tests/corpus/rewrite_mkv.py" separate-tracks "$DATA/tracks-2.mkv" "$WORK/apart.mkv" >/dev/null ||
            die "separate-tracks failed on $DATA/tracks-2.mkv"
        mv "$WORK/apart.mkv" "$DATA/worst-interleaving.mkv"
    fi
}

make_data
[ "$DATA_ONLY" -eq 1 ] && exit 0

# --- whole processes -----------------------------------------------------------------------

[ -x "$WALKER" ] || die "bench/webm_walker is not built (libwebm-dev missing? scripts/setup.sh installs it)"
CORE=$BUILD/bench/core_pull
BIG=$DATA/big.mkv
NOCUES=$DATA/big-nocues.mkv
WORST=$DATA/worst-interleaving.mkv
NO_TOOL="the mkvsource tool (tools/mkvsource) is not built in this tree yet"
FFMPEG="ffmpeg -nostdin -v error"
CURVE=(16 8 4 2 1)
# The option's name is in the program when it parses it.
ANNEXB=0
grep -aq -- '--annexb' "$CORE" && ANNEXB=1

# How much worse than the baseline still counts as no regression: process start, page-cache
# and mapping noise make a few per cent in runs of 10-20 ms and in peak memory alike.
NO_REGRESSION_WALL=1.10
NO_REGRESSION_MEM=1.10
# The targets' limits.
PULL_VS_FFMPEG=1.0
PULL_VS_FFMPEG_AIM=0.5
CORE_VS_WALKER=1.5
TRACKS16_VS_1=3
PEAK_MIB=24
WINE_VS_NATIVE=4
WINE_VS_NATIVE_AIM=2
ANNEXB_COST=1.05

# Plan lines for scripts/measure-processes.py, tab-separated: KIND FIELDS...
plan() { local IFS=$'\t'; printf '%s\n' "$*"; }
tool_or_wait() {  # LABEL KEY ARGS...
    local label=$1 key=$2
    shift 2
    if [ -x "$TOOL" ]; then plan cmd "$label" "$TOOL $*" "$key"; else plan waits "$label" "$NO_TOOL" "$key"; fi
}
baseline_or_wait() {  # LABEL KEY ARGS...: nothing without --baseline
    local label="baseline $BASELINE_NAME: $1" key=$2
    shift 2
    [ -n "$BASELINE" ] || return 0
    if [ -n "$BASE_TOOL" ]; then plan cmd "$label" "$BASE_TOOL $*" "$key"; else plan waits "$label" "$BASE_MISSING" "$key"; fi
}
size_of() { du -hL "$1" | cut -f1; }

make_plan() {
    plan row "Full pull of big.mkv: every frame of its 4 tracks ($(size_of "$BIG"))"
    tool_or_wait "mkvsource samples --format null" tool-pull samples "$BIG" --format null
    baseline_or_wait "mkvsource samples --format null" base-pull samples "$BIG" --format null
    plan cmd "core_pull (demux core alone)" "$CORE $BIG" core-pull
    if [ "$ANNEXB" -eq 1 ]; then
        plan cmd "core_pull --annexb (H.264 rewritten to Annex B)" "$CORE $BIG --annexb" core-annexb
    else
        plan waits "core_pull --annexb (H.264 rewritten to Annex B)" "bench/core_pull has no --annexb yet" core-annexb
    fi
    plan cmd "core_pull --no-cache (reads uncached)" "$CORE $BIG --no-cache"
    plan cmd "ffmpeg -map 0 -c copy -f null" "$FFMPEG -i $BIG -map 0 -c copy -f null -" ffmpeg-pull
    plan cmd "webm_walker (libwebm, copies every frame)" "$WALKER $BIG" walker-pull

    plan row "Opening big-nocues.mkv (no cues: the cluster index is built)"
    tool_or_wait "mkvsource info" tool-open info "$NOCUES"
    baseline_or_wait "mkvsource info" base-open info "$NOCUES"
    plan cmd "core_pull --open-only" "$CORE $NOCUES --open-only"
    plan cmd "ffprobe -show_streams" "ffprobe -v error -show_streams $NOCUES"

    plan row "Seek to 900 s in big.mkv and take the first video frame"
    tool_or_wait "mkvsource seek F 900" tool-seek seek "$BIG" 900
    baseline_or_wait "mkvsource seek F 900" base-seek seek "$BIG" 900
    plan cmd "core_pull --seek 900" "$CORE $BIG --seek 900"
    plan cmd "ffmpeg -ss 900 -map 0:v -frames:v 1" "$FFMPEG -ss 900 -i $BIG -map 0:v -c copy -frames:v 1 -f null -"

    if [ "$SKIP_CURVE" -eq 0 ]; then
        # One row per program, the track counts alternating, so that the ratios are the curve.
        local n what file label
        for what in tool core ffmpeg walker; do
            case $what in
                tool) plan row "Cost curve, mkvsource samples --format null: tracks-N.mkv, the same bytes in N H.264 tracks (ratios: 16 tracks / N)" ;;
                core) plan row "Cost curve, core_pull (demux core alone): tracks-N.mkv (ratios: 16 tracks / N)" ;;
                ffmpeg) plan row "Cost curve, ffmpeg -map 0 -c copy -f null: tracks-N.mkv (ratios: 16 tracks / N)" ;;
                walker) plan row "Cost curve, webm_walker: tracks-N.mkv (ratios: 16 tracks / N)" ;;
            esac
            for n in "${CURVE[@]}"; do
                file=$DATA/tracks-$n.mkv
                label="tracks-$n.mkv ($n track$([ "$n" -eq 1 ] || echo s), $(size_of "$file"))"
                case $what in
                    tool) tool_or_wait "$label" "tool-tracks-$n" samples "$file" --format null ;;
                    core) plan cmd "$label" "$CORE $file" "core-tracks-$n" ;;
                    ffmpeg) plan cmd "$label" "$FFMPEG -i $file -map 0 -c copy -f null -" ;;
                    walker) plan cmd "$label" "$WALKER $file" ;;
                esac
            done
        done

        plan row "Worst interleaving: worst-interleaving.mkv (tracks-2.mkv with all of track 1 before all of track 2) against tracks-2.mkv"
        tool_or_wait "mkvsource samples --format null, tracks apart" tool-worst samples "$WORST" --format null
        tool_or_wait "mkvsource samples --format null, tracks-2.mkv" tool-worst-ref samples "$DATA/tracks-2.mkv" --format null
        plan cmd "core_pull, tracks apart" "$CORE $WORST"
        plan cmd "core_pull, tracks-2.mkv" "$CORE $DATA/tracks-2.mkv"
    fi

    if [ "$WINE" -eq 1 ]; then
        plan row "The full pull of big.mkv under Wine (mkvsource.exe and the DLL, win32 build)"
        tool_or_wait "mkvsource samples --format null (native)" tool-native samples "$BIG" --format null
        if [ ! -f "$WIN32_BIN/mkvsource.exe" ]; then
            plan waits "wine mkvsource.exe samples --via handler" "mkvsource.exe is not built in this tree yet" wine-pull
        else
            # The DLL next to the program, reached through its class object (no registration needed).
            # Peak memory is that of the wine process the measurement waits for.
            plan cmd "wine mkvsource.exe samples --via handler" \
                "cd $WIN32_BIN && wine mkvsource.exe samples 'Z:${BIG//\//\\}' --via handler --format null" wine-pull
            # Wine's own Source Reader over the registered DLL, for comparison (no target).
            plan cmd "wine mkvsource.exe samples --via reader" \
                "cd $WIN32_BIN && wine mkvsource.exe samples 'Z:${BIG//\//\\}' --via reader --format null"
        fi
    fi

    plan target "Full pull of big.mkv: mkvsource tool / ffmpeg" wall tool-pull ffmpeg-pull "$PULL_VS_FFMPEG"
    plan target "  the same, on the way to" wall tool-pull ffmpeg-pull "$PULL_VS_FFMPEG_AIM"
    plan target "Full pull of big.mkv: demux core alone (core_pull) / libwebm walker" wall core-pull walker-pull \
        "$CORE_VS_WALKER"
    if [ "$SKIP_CURVE" -eq 0 ]; then
        plan target "16 tracks / 1 track of the same bytes (mkvsource tool)" wall tool-tracks-16 tool-tracks-1 \
            "$TRACKS16_VS_1"
        plan target "  the same, demux core alone (core_pull)" wall core-tracks-16 core-tracks-1 "$TRACKS16_VS_1"
        plan target "Peak memory of the tool's pull: big.mkv and 1 to 16 tracks" peak \
            "tool-pull$(printf ',tool-tracks-%s' "${CURVE[@]}")" "$PEAK_MIB"
        plan target "Peak memory of the tool's pull in the worst interleaving" peak tool-worst "$PEAK_MIB"
    else
        plan target "16 tracks / 1 track of the same bytes (mkvsource tool)" waits "run without --skip-curve"
        plan target "Peak memory of the tool's pull: big.mkv (1 to 16 tracks: no --skip-curve)" peak tool-pull \
            "$PEAK_MIB"
        plan target "Peak memory of the tool's pull in the worst interleaving" waits "run without --skip-curve"
    fi
    if [ "$WINE" -eq 1 ]; then
        plan target "Under Wine: mkvsource.exe and the DLL / the native tool" wall wine-pull tool-native "$WINE_VS_NATIVE"
        plan target "  the same, then" wall wine-pull tool-native "$WINE_VS_NATIVE_AIM"
    else
        plan target "Under Wine: mkvsource.exe and the DLL / the native tool" waits "run with --wine"
    fi
    plan target "Annex B rewrite: core_pull --annexb / core_pull (at most 5% more)" wall core-annexb core-pull \
        "$ANNEXB_COST"
    if [ -n "$BASELINE" ]; then
        plan target "No regression, open without cues: tool / baseline $BASELINE_NAME" wall tool-open base-open \
            "$NO_REGRESSION_WALL"
        plan target "No regression, seek: tool / baseline $BASELINE_NAME" wall tool-seek base-seek "$NO_REGRESSION_WALL"
        plan target "No regression, peak memory of the open: tool / baseline $BASELINE_NAME" mem tool-open base-open \
            "$NO_REGRESSION_MEM"
        plan target "No regression, peak memory of the full pull: tool / baseline $BASELINE_NAME" mem tool-pull \
            base-pull "$NO_REGRESSION_MEM"
    else
        plan target "No regression in open (no cues), seek and memory" waits "run with --baseline REV (e.g. main)"
    fi
}

echo "bench-compare: $RUNS runs per command, alternating; medians. Ratios: the row's first measured"
echo "command / this one (below 1: the first is cheaper). Peak memory: maximum resident set size."
[ -x "$TOOL" ] || echo "bench-compare: rows marked 'waits' need $NO_TOOL."
if [ "$WINE" -eq 1 ]; then
    # shellcheck source=wine-env.sh
    source "$SCRIPTS/wine-env.sh"
    wine_env_start >/dev/null || die "no Wine prefix"
    # One wineserver for all the runs (stopped with the prefix), so no run pays for starting it.
    wineserver -p
    # The temporary prefix goes with its registration; the Source Reader row needs it.
    if [ -f "$WIN32_BIN/mkvsource.dll" ]; then
        wine regsvr32 /s "$WIN32_BIN/mkvsource.dll" || die "regsvr32 of $WIN32_BIN/mkvsource.dll failed"
    fi
    trap '[ -z "$WORK" ] || rm -rf "$WORK"; wine_env_stop' EXIT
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
