#!/usr/bin/env bash
# Windows end to end: the DLL built by the win32 preset, registered with regsvr32 in a 32-bit Wine
# prefix, driven by the platform's own Media Foundation (Wine's source resolver and Source Reader).
# With MKV_WIN_PRESET=win64 the same for the win64 preset's DLL and tools in a 64-bit prefix, with
# the 64-bit regsvr32 (scripts/wine-env.sh says what the preset chooses).
#
#   [MKV_WIN_PRESET=win32|win64] scripts/wine-e2e.sh [PART...]     (default: every part)
#
# Parts:
#   imports   the DLL imports only DLLs that the system itself has (the prefix's system32)
#   probe     tests/win32/e2e (registered_dll_e2e.exe): the resolver picks our handler, the
#             attached font is installed while a source is open and removed at Shutdown, seeks
#             through the Source Reader land on key frames, DllCanUnloadNow after every release
#   samples   mkvsource.exe samples on every corpus file --via resolver, handler and reader,
#             each run's frames compared with the oracle (scripts/compare-samples.py); through
#             the reader, a restart of the source by Wine's Source Reader is allowed and shown
#   unusable  mkvsource.exe on Matroska with no usable track (one of no known codec) fails with a clear message
#   errors    the same for a file that is not Matroska and for a missing file
#   malformed the malformed suite (scripts/make-malformed.py over the corpus): mkvsource.exe samples
#             --format null on every file --via handler and on every tenth --via resolver, several
#             at a time; each run must end by itself and either succeed or fail with the tool's
#             message and an HRESULT (no Windows exception, no hang); a file the suite's manifest
#             expects to open must open and yield samples (for opens:N exactly N), and the resolver
#             must end a file the way the handler did; the files of damaged zlib data and
#             configuration records also --via reader --decode, through Wine's decoders (decoded
#             or refused with the tool's message, never a crash or hang). One line per failure, details in
#             build/<preset>/e2e/malformed.log
#   session   tests/win32/session (media_session_e2e.exe): Wine's Media Session plays every corpus
#             file from our source into sample grabber sinks to MESessionEnded, each stream's
#             samples compared with the oracle; the 60-second file played with the clock, paused,
#             resumed, paused, resumed and stopped: per stream no time goes back or repeats and the
#             samples are the uninterrupted run's first ones; a byte stream over memory whose origin
#             names another file plays its own bytes; a cancelled open ends cancelled and leaves
#             the DLL unloadable. (Wine 8's session cannot seek: the probe seeks through the Source
#             Reader, before the first read too.)
#   decode    every corpus file with H.264 or AAC decoded by Wine's own decoders through its Source
#             Reader (mkvsource.exe samples --via reader --decode, those streams only; several files at
#             a time): every NV12 picture equals ffmpeg's decoding frame for frame and the PCM lasts
#             as long as ffmpeg's within 1% (scripts/compare-decoded.py); pictures Wine's H.264
#             decoder keeps at the end (it is never drained) are shown by a copy of the file with
#             itself appended. `mkvsource.exe decoders` lists each file's decoders, and the first
#             one must take every H.264 and AAC stream. Details in build/<preset>/e2e/decode/
#
# MKV_E2E_JOBS sets how many runs go at a time where runs are independent (default: nproc).
# Uses the prefix in $WINEPREFIX when set (scripts/test.sh makes one), else a fresh one that is
# removed at the end (stopping only its own wineserver). The DLL is registered for the run and
# unregistered afterwards. The corpus comes from scripts/make-corpus.sh (build/native/corpus, made
# when missing). Prints a table of the results per file and way, and exits non-zero when any
# check failed; a check whose inputs are missing fails, it is never skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

PARTS=("$@")
[ ${#PARTS[@]} -gt 0 ] || PARTS=(imports probe samples unusable errors malformed session decode)
for part in "${PARTS[@]}"; do
  case "$part" in imports|probe|samples|unusable|errors|malformed|session|decode) ;; *) echo "wine-e2e: unknown part '$part'" >&2; exit 2 ;; esac
done
wants() { local p; for p in "${PARTS[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

. scripts/wine-env.sh
BIN="$WIN_BUILD/bin"
DLL="$BIN/mkvsource.dll"
PROBE="$BIN/registered_dll_e2e.exe"
TOOL="$BIN/mkvsource.exe"
CORPUS="${MKV_CORPUS_DIR:-$ROOT/build/native/corpus}"
WORK="$WIN_BUILD/e2e"
FONT_FAMILY="Mkvtest Sans"
WAYS=(resolver handler reader)

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "  ok: $*"; }
bad() { failed=$((failed + 1)); echo "  FAILED: $*" >&2; }
started=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started )) s"; }

[ -f "$DLL" ] || { echo "wine-e2e: $DLL is missing; build the $MKV_WIN_PRESET preset first" >&2; exit 1; }

# fontTools is Debian's python3-fonttools, which only the system's python3 sees.
FONT_PYTHON=python3
if ! python3 -c 'import fontTools' 2>/dev/null && /usr/bin/python3 -c 'import fontTools' 2>/dev/null; then
  FONT_PYTHON=/usr/bin/python3
fi

# --- inputs ------------------------------------------------------------------
mkdir -p "$WORK"
if [ ! -s "$CORPUS/ass_font.mkv" ]; then
  echo "wine-e2e: making the corpus in $CORPUS"
  bash scripts/make-corpus.sh "$CORPUS" >/dev/null
fi

# A font whose family no system has, attached to a copy of the ASS corpus file.
make_inputs() {
  "$FONT_PYTHON" tests/corpus/rename_font_family.py /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    "$WORK/MkvtestSans.ttf" "$FONT_FAMILY"
  rm -f "$WORK/ass_private_font.mkv"
  mkvmerge -q -o "$WORK/ass_private_font.mkv" --no-attachments "$CORPUS/ass_font.mkv" \
    --attachment-mime-type application/x-truetype-font --attachment-description "$FONT_FAMILY" \
    --attach-file "$WORK/MkvtestSans.ttf" || [ $? -eq 1 ]
  mkvmerge -J "$WORK/ass_private_font.mkv" >"$WORK/ass_private_font.mkv.json"
  python3 scripts/oracle.py "$WORK/ass_private_font.mkv" --json "$WORK/ass_private_font.mkv.json" \
    -o "$WORK/ass_private_font.mkv.oracle.csv"
  # No usable track: Matroska with one audio track whose codec ID no codec has (an ALAC track
  # renamed in place, A_ALAC to A_NONE: same length, every offset unchanged).
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
    -c:a alac -f matroska "$WORK/alac_track.mkv"
  python3 - "$WORK/alac_track.mkv" "$WORK/no_usable_track.mkv" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
codec_id = b"\x86\x86A_ALAC"  # the CodecID element, 6 bytes of text
assert data.count(codec_id) == 1, "expected one ALAC CodecID"
open(sys.argv[2], "wb").write(data.replace(codec_id, b"\x86\x86A_NONE"))
PY
  printf 'This is a text file, not Matroska.\n' >"$WORK/not_matroska.mkv"
}
make_inputs
winpath() { winepath -w "$1" | tr -d '\r'; }
# A Windows program of the run, stopped after 120 s so that a hang fails instead of blocking.
WINDOWS_TIMEOUT=120
run_windows() { timeout "$WINDOWS_TIMEOUT" "$WINE_RUN" "$@"; }
# The same with standard output and error to files: run_windows_to OUT ERR PROGRAM ARGS...
# Wine itself now and then dies by a Unix signal as a process exits (a SIGSEGV seen once in some
# fifty runs, after the program had printed all its output; the server's SIGKILL of a process slow
# to exit under heavy load). A crash of Windows code ends the process with its exception code,
# never by a signal, so a death by signal is run once more, and the rerun is shown in the results.
# Some exception codes end in a byte of that range too (0xC0000094, a division by zero: 148);
# Wine's report of the exception ("wine: Unhandled division by zero at ...") tells them apart.
died_by_signal() { [ "$1" -gt 128 ] && [ "$1" -lt 160 ] && ! grep -q 'Unhandled' "$2"; }
# Once, under heavy load, a run ended with exit status 1 and not a byte on either output: every
# failure of the program prints its reason first, so the program never ran (Wine failed to start
# it). Such a run is repeated too, and shown with the reruns.
never_ran() { [ "$1" -ne 0 ] && [ "$1" -ne 124 ] && [ ! -s "$2" ] && [ ! -s "$3" ]; }
RERUNS=()
run_windows_to() {
  local out=$1 err=$2 rc=0 why
  shift 2
  run_windows "$@" >"$out" 2>"$err" || rc=$?
  why=
  if died_by_signal "$rc" "$err"; then
    why="wine died by signal $((rc - 128))"
  elif never_ran "$rc" "$out" "$err"; then
    why="exit $rc without any output"
  fi
  if [ -n "$why" ]; then
    RERUNS+=("$(basename "$1") ${*:2}: $why")
    echo "  note: $why running $(basename "$1") ${*:2}; running it once more" >&2
    rc=0
    run_windows "$@" >"$out" 2>"$err" || rc=$?
  fi
  return "$rc"
}

# --- prefix and registration ---------------------------------------------------
if [ -z "${WINEPREFIX:-}" ]; then wine_env_start; else wine_env_check; fi
export WINEDEBUG="${WINEDEBUG:--all}"
echo "wine-e2e: $MKV_WIN_PRESET, prefix $WINEPREFIX, parts: ${PARTS[*]}"
DLL_PATH="$(winpath "$DLL")"

unregister() { "$WINE_RUN" regsvr32 /u /s "$DLL_PATH" >/dev/null 2>&1 || true; }
trap 'unregister; wine_env_stop' EXIT

echo "== registering $DLL_PATH"
if "$WINE_RUN" regsvr32 /s "$DLL_PATH"; then ok "regsvr32 $DLL_PATH"; else bad "regsvr32 $DLL_PATH failed"; fi
server=$("$WINE_RUN" reg query 'HKCR\CLSID\{CD0B5F1A-6CBA-46E0-9843-A90997362C4E}\InprocServer32' /ve 2>/dev/null |
  tr -d '\r' | sed -n 's/^    .*    REG_SZ    //p')
if [ "$server" = "$DLL_PATH" ]; then ok "the handler class is served by $server"
else bad "the handler class is registered to '${server:-nothing}', not $DLL_PATH"; fi

# --- imports -------------------------------------------------------------------
if wants imports; then
  echo "== the DLL imports only system DLLs"
  system_dlls=$(ls "$WINEPREFIX/drive_c/windows/system32" | tr 'A-Z' 'a-z')
  # The list must tell system DLLs from the toolchain's, or this check proves nothing.
  if grep -Eq '^(libstdc|libgcc|libwinpthread)' <<<"$system_dlls" || ! grep -qx kernel32.dll <<<"$system_dlls"; then
    bad "the prefix's system32 does not look like a system directory"
  fi
  for name in $("$WIN_OBJDUMP" -p "$DLL" | awk '/DLL Name:/ {print tolower($3)}'); do
    if grep -qx "$name" <<<"$system_dlls"; then ok "imports $name (a system DLL)"
    else bad "imports $name, which is not a system DLL"; fi
  done
fi

# --- probe ---------------------------------------------------------------------
if wants probe; then
  echo "== the registered DLL under Wine's resolver and Source Reader ($(elapsed))"
  python3 tests/win32/e2e/seek_plan.py "$WORK/seek_plan.csv" \
    "$CORPUS/h264_aac_srt.mkv" "$(winpath "$CORPUS/h264_aac_srt.mkv")" \
    "$CORPUS/nocues.mkv" "$(winpath "$CORPUS/nocues.mkv")" \
    "$CORPUS/vp9_opus.webm" "$(winpath "$CORPUS/vp9_opus.webm")"
  if [ ! -f "$PROBE" ]; then
    bad "$PROBE is missing ($MKV_WIN_PRESET preset)"
  elif MKV_E2E_DLL="$DLL_PATH" \
      MKV_E2E_RESOLVER_FILES="$(winpath "$CORPUS/h264_aac_srt.mkv");$(winpath "$CORPUS/vp9_opus.webm")" \
      MKV_E2E_FONT_FILE="$(winpath "$WORK/ass_private_font.mkv")" MKV_E2E_FONT_FAMILY="$FONT_FAMILY" \
      MKV_E2E_FONT_IMAGE="$(winpath "$WORK/MkvtestSans.ttf")" MKV_E2E_SEEK_PLAN="$(winpath "$WORK/seek_plan.csv")" \
      run_windows_to "$WORK/probe.out" "$WORK/probe.err" "$PROBE"; then
    tr -d '\r' <"$WORK/probe.out" >"$WORK/probe.log"; cat "$WORK/probe.err" "$WORK/probe.log"
    ok "registered_dll_e2e: $(grep -c '^\[       OK \]' "$WORK/probe.log") probe tests passed"
  else
    tr -d '\r' <"$WORK/probe.out" >"$WORK/probe.log"; cat "$WORK/probe.err" "$WORK/probe.log"
    bad "registered_dll_e2e: $(grep -cE '^\[  FAILED  \] [A-Za-z]+\.[A-Za-z]+ \(' "$WORK/probe.log" || true) probe test(s) failed (log: $WORK/probe.log)"
  fi
fi

# --- samples -------------------------------------------------------------------
declare -A RESULT
FILES=()
if wants samples; then
  echo "== every corpus file every way ($(elapsed))"
  for f in "$CORPUS"/*.mkv "$CORPUS"/*.webm "$WORK/ass_private_font.mkv"; do
    [ -f "$f.oracle.csv" ] && FILES+=("$f")
  done
  [ ${#FILES[@]} -gt 0 ] || bad "no corpus files with an oracle in $CORPUS"
  mkdir -p "$WORK/samples"
  # The tool names where its source came from: our DLL, every way, for both extensions.
  for f in "$CORPUS/h264_aac_srt.mkv" "$CORPUS/vp9_opus.webm"; do
    for way in "${WAYS[@]}"; do
      [ -f "$TOOL" ] || break
      run_windows_to "$WORK/origin.out" "$WORK/origin.err" "$TOOL" info "$(winpath "$f")" --via "$way" || true
      origin=$(tr -d '\r' <"$WORK/origin.out" | grep -m1 '^source:' || true)
      if grep -Fqi "$DLL_PATH" <<<"$origin"; then ok "$(basename "$f") --via $way: $origin"
      else bad "$(basename "$f") --via $way: the source does not come from $DLL_PATH: '${origin:-no source line}'"; fi
    done
  done
  for f in "${FILES[@]}"; do
    name=$(basename "$f")
    # A corpus file none of whose tracks the source offers (tests/corpus/without_output.tsv) is
    # refused, every way, with MF_E_INVALID_FILE_FORMAT and the tool's words for it.
    plays_nothing=0
    python3 tools/mkvsource/tests/oracle_differences.py nothing-to-play "$f" 2>/dev/null && plays_nothing=1
    for way in "${WAYS[@]}"; do
      out="$WORK/samples/$name.$way"
      if [ ! -f "$TOOL" ]; then
        RESULT[$name,$way]="FAIL: no mkvsource.exe"
        bad "$name --via $way: $TOOL is missing ($MKV_WIN_PRESET preset)"
        continue
      fi
      if [ "$plays_nothing" = 1 ]; then
        rc=0
        run_windows_to "$out.csv" "$out.err" "$TOOL" samples "$(winpath "$f")" --via "$way" --format csv || rc=$?
        if [ "$rc" = 1 ] && grep -q '0xC00D36BE MF_E_INVALID_FILE_FORMAT' "$out.err" &&
           grep -q 'no track the source can play' "$out.err" && ! grep -q '^[0-9]' "$out.csv"; then
          RESULT[$name,$way]="refused (no track)"
          ok "$name --via $way: refused: no track the source offers"
        else
          RESULT[$name,$way]="FAIL"
          bad "$name --via $way: exit $rc, expected the refusal of a file without a track the source offers: $(tr -d '\r' <"$out.err" | tail -n 3)"
        fi
        continue
      fi
      reruns=${#RERUNS[@]}
      if ! run_windows_to "$out.csv" "$out.err" "$TOOL" samples "$(winpath "$f")" --via "$way" --format csv; then
        RESULT[$name,$way]="FAIL: exit $(tail -n 1 "$out.err" | cut -c1-40)"
        bad "$name --via $way: mkvsource.exe failed: $(tr -d '\r' <"$out.err" | tail -n 3)"
        continue
      fi
      # Wine's Source Reader may start the source twice (compare-samples.py --restarts).
      restarts=()
      [ "$way" = reader ] && restarts=(--restarts)
      if python3 scripts/compare-samples.py "$f" "$out.csv" --keep "$WORK/samples" "${restarts[@]}" >"$out.cmp" 2>&1; then
        RESULT[$name,$way]="ok $(tail -n 1 "$out.cmp" | sed -n 's/.*total: \([0-9]*\) passed.*/\1/p')"
        if grep -q 'restarted the source' "$out.cmp"; then RESULT[$name,$way]+=" (restarted)"; fi
        if [ ${#RERUNS[@]} -gt "$reruns" ]; then RESULT[$name,$way]+=" (rerun)"; fi
        ok "$name --via $way: $(tail -n 1 "$out.cmp")"
      else
        RESULT[$name,$way]="FAIL"
        bad "$name --via $way: $(cat "$out.cmp")"
      fi
    done
  done
fi

# The comparison itself must see a damaged, a lost and a late frame, or its passes prove nothing.
if wants samples && [ -s "$WORK/samples/h264_aac_srt.mkv.resolver.csv" ]; then
  good="$WORK/samples/h264_aac_srt.mkv.resolver.csv"
  awk -F, -v OFS=, 'NR == 10 { $8 = "00000000" } { print }' "$good" >"$WORK/samples/damaged.csv"
  awk 'NR != 10' "$good" >"$WORK/samples/lost.csv"
  awk -F, -v OFS=, '$1 == 0 && !done { $3 += 10000; done = 1 } { print }' "$good" >"$WORK/samples/late.csv"
  # A sample 2 ms short, and an audio sample that is no clean point.
  awk -F, -v OFS=, '$1 == 0 && !done { $4 -= 20000; done = 1 } { print }' "$good" >"$WORK/samples/short.csv"
  awk -F, -v OFS=, '$1 == 1 && !done { $6 = 0; done = 1 } { print }' "$good" >"$WORK/samples/unkeyed.csv"
  for broken in damaged lost late short unkeyed; do
    if python3 scripts/compare-samples.py "$CORPUS/h264_aac_srt.mkv" "$WORK/samples/$broken.csv" >/dev/null 2>&1; then
      bad "compare-samples.py passes a $broken frame"
    else ok "compare-samples.py fails a $broken frame"; fi
  done
fi

# --- unusable and errors -------------------------------------------------------
# name : file : what a clear message says
REFUSALS=()
wants unusable && REFUSALS+=("no_usable_track.mkv:$WORK/no_usable_track.mkv:track")
wants errors && REFUSALS+=("not_matroska.mkv:$WORK/not_matroska.mkv:Matroska|EBML" \
                           "missing.mkv:$WORK/missing.mkv:not exist|not found")
if [ ${#REFUSALS[@]} -gt 0 ]; then
  echo "== files that cannot be played fail with a clear message ($(elapsed))"
  for case in "${REFUSALS[@]}"; do
    IFS=: read -r name f says <<<"$case"
    for way in "${WAYS[@]}"; do
      if [ ! -f "$TOOL" ]; then
        RESULT[$name,$way]="FAIL: no mkvsource.exe"
        bad "$name --via $way: $TOOL is missing ($MKV_WIN_PRESET preset)"
        continue
      fi
      rc=0
      run_windows_to "$WORK/$name.$way.out" "$WORK/$name.$way.err" "$TOOL" samples "$(winpath "$f")" --via "$way" \
        --format csv || rc=$?
      message=$(tr -d '\r' <"$WORK/$name.$way.err" | grep -v '^\s*$' | paste -sd ' ' -)
      wording=${message//"$(winpath "$f")"/FILE}  # what it says, not the file's name
      # A clear failure: a non-zero exit with the tool's own report (a crash leaves none, only
      # Wine's "Unhandled exception"), no samples, an error that names the HRESULT and says
      # what is wrong.
      if [ "$rc" -ne 0 ] && grep -q 'mkvsource:' <<<"$message" && ! grep -qi 'unhandled' <<<"$message" &&
         ! grep -q '^[0-9]' "$WORK/$name.$way.out" &&
         grep -Eq '0x[0-9A-Fa-f]{8}' <<<"$message" && grep -Eiq "$says" <<<"$wording"; then
        RESULT[$name,$way]="refused"
        ok "$name --via $way: exit $rc: $message"
      else
        RESULT[$name,$way]="FAIL"
        bad "$name --via $way: exit $rc, message '${message:-(none)}' (expected an HRESULT and /$says/)"
      fi
    done
    FILES+=("$name")
  done
fi

# --- malformed -----------------------------------------------------------------
# One run of the suite: malformed_run NAME WAY leaves NAME.WAY.{out,err,rc} in $MAL_RUNS, and
# NAME.WAY.rerun when Wine died by a signal and the run was repeated (RERUNS does not leave the
# background job). The suite makes several times as many runs as all the other parts, so a run
# whose repetition dies by a signal as well goes through the helper once more (four tries at
# most, every one shown); a Windows exception is never repeated.
malformed_run() {
  local base="$MAL_RUNS/$1.$2" rc
  RERUNS=()
  for _ in 1 2; do
    rc=0
    if [ "$2" = decode ]; then
      run_windows_to "$base.out" "$base.err" "$TOOL" samples "$MAL_WIN\\$1.mkv" --via reader --decode --format null || rc=$?
    else
      run_windows_to "$base.out" "$base.err" "$TOOL" samples "$MAL_WIN\\$1.mkv" --via "$2" --format null || rc=$?
    fi
    died_by_signal "$rc" "$base.err" || break
  done
  echo "$rc" >"$base.rc"
  if [ ${#RERUNS[@]} -gt 0 ]; then printf '%s\n' "${RERUNS[@]}" >"$base.rerun"; fi
  return 0
}

# How run BASE ended: sets OUTCOME (opened, refused or a failure) and DETAIL.
malformed_outcome() {
  local base=$1 rc out err
  rc=$(cat "$base.rc" 2>/dev/null || echo none)
  out=$(tr -d '\r' <"$base.out" 2>/dev/null || true)
  err=$(tr -d '\r' <"$base.err" 2>/dev/null || true)
  if grep -Eqi 'unhandled|page fault' <<<"$err"; then
    OUTCOME=crashed DETAIL="exit $rc: $(grep -m1 -Ei 'unhandled|page fault' <<<"$err")"
  elif [ "$rc" = 124 ]; then
    OUTCOME=hung DETAIL="did not end within $WINDOWS_TIMEOUT s"
  elif [ "$rc" = 0 ] && grep -Eq '^samples=[0-9]+ bytes=[0-9]+ seconds=' <<<"$out"; then
    OUTCOME=opened DETAIL=$(grep -m1 -Eo '^samples=[0-9]+ bytes=[0-9]+' <<<"$out")
  elif [ "$rc" = 1 ] && grep -Eq '^mkvsource: .*0x[0-9A-Fa-f]{8}' <<<"$err"; then
    OUTCOME=refused DETAIL=$(grep -m1 -E '^mkvsource: .*0x[0-9A-Fa-f]{8}' <<<"$err")
  elif [ "$rc" != none ] && [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
    OUTCOME=failed DETAIL="wine died by signal $((rc - 128)) at every try"
  else
    OUTCOME=failed DETAIL="exit $rc without a samples line or the tool's message with an HRESULT: $(tail -n 3 <<<"$err" | paste -sd ' ' -)"
  fi
}

if wants malformed; then
  echo "== the malformed suite through the registered DLL ($(elapsed))"
  MAL="$WORK/malformed"
  MAL_RUNS="$WORK/malformed-runs"
  MAL_LOG="$WORK/malformed.log"
  mal_started=$(date +%s)
  rm -rf "$MAL_RUNS"
  mkdir -p "$MAL_RUNS"
  : >"$MAL_LOG"
  names=() expects=()
  if python3 scripts/make-malformed.py "$MAL" "$CORPUS" >>"$MAL_LOG" 2>&1 && [ -s "$MAL/manifest.tsv" ]; then
    while IFS=$'\t' read -r name _ expect; do
      if [ -n "$name" ]; then names+=("$name"); expects+=("$expect"); fi
    done <"$MAL/manifest.tsv"
  else
    bad "make-malformed.py made no suite in $MAL (log: $MAL_LOG)"
  fi
  if [ ! -f "$TOOL" ]; then
    bad "malformed: $TOOL is missing ($MKV_WIN_PRESET preset)"
    names=()
  fi
  # Every file through our class object; every tenth also through the platform's resolver.
  MAL_WIN=$(winpath "$MAL")
  runs=()
  for i in "${!names[@]}"; do
    runs+=("${names[$i]} handler")
    if [ $((i % 10)) -eq 0 ]; then runs+=("${names[$i]} resolver"); fi
    # Damaged zlib data and configuration records also through the platform's decoders, which
    # then see what the source hands on.
    case ${names[$i]} in *_zlib_*|zlib_codec_private_*|*_record_*) runs+=("${names[$i]} decode") ;; esac
  done
  running=0 parallel=${MKV_E2E_JOBS:-$(nproc)}
  for run in "${runs[@]}"; do
    read -r name way <<<"$run"
    malformed_run "$name" "$way" 2>"$MAL_RUNS/$name.$way.note" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait

  opened=0 refused=0 handler_runs=0 resolver_runs=0 decode_runs=0 mal_failed=0
  for i in "${!names[@]}"; do
    name=${names[$i]} expect=${expects[$i]}
    for way in handler resolver decode; do
      [ -f "$MAL_RUNS/$name.$way.note" ] || continue
      if [ -f "$MAL_RUNS/$name.$way.rerun" ]; then mapfile -t -O "${#RERUNS[@]}" RERUNS <"$MAL_RUNS/$name.$way.rerun"; fi
      malformed_outcome "$MAL_RUNS/$name.$way"
      problem=
      case "$OUTCOME" in
        opened|refused) ;;
        *) problem="$OUTCOME: $DETAIL" ;;
      esac
      if [ "$way" = handler ]; then
        handler_runs=$((handler_runs + 1))
        handler_outcome="$OUTCOME $DETAIL" handler_clean=$([ -z "$problem" ] && echo 1 || echo 0)
        [ "$OUTCOME" = opened ] && opened=$((opened + 1))
        [ "$OUTCOME" = refused ] && refused=$((refused + 1))
        # What the manifest says must play: it opens and yields samples; opens:N yields N in
        # all (the crafted files' blocks are single frames); any, opens:0 and opens:-1 ask no more.
        samples=$(sed -n 's/^samples=\([0-9]*\) .*/\1/p' <<<"$DETAIL")
        if [ -z "$problem" ]; then
          case "$expect" in
            same|prefix|until:*)
              if [ "$OUTCOME" != opened ] || [ "$samples" -eq 0 ]; then problem="expected to open and yield samples, $OUTCOME: $DETAIL"; fi ;;
            opens:0|opens:-1|any) ;;
            opens:*)
              if [ "$OUTCOME" != opened ] || [ "$samples" -ne "${expect#opens:}" ]; then
                problem="expected to open and yield ${expect#opens:} sample(s) in all, $OUTCOME: $DETAIL"
              fi ;;
            *) problem="unknown expectation '$expect' in the manifest" ;;
          esac
        fi
      elif [ "$way" = decode ]; then
        # Decoded, or refused with the tool's message (a stream the platform has no decoder
        # for, or one it cannot decode from what the source gives, fails the run clearly).
        decode_runs=$((decode_runs + 1))
      else
        resolver_runs=$((resolver_runs + 1))
        # The same source reached another way: the same samples, or the same refusal.
        if [ -z "$problem" ] && [ "$handler_clean" = 1 ] && [ "$OUTCOME $DETAIL" != "$handler_outcome" ]; then
          problem="the resolver run ended '$OUTCOME $DETAIL', the handler run '$handler_outcome'"
        fi
      fi
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$way" "$expect" "$(cat "$MAL_RUNS/$name.$way.rc" 2>/dev/null)" \
        "$OUTCOME" "$DETAIL" >>"$MAL_LOG"
      if [ -n "$problem" ]; then
        mal_failed=$((mal_failed + 1))
        bad "malformed $name.mkv --via $way ($expect): $problem"
        { echo "  standard error of $name --via $way:"; tr -d '\r' <"$MAL_RUNS/$name.$way.err" | tail -n 20 | sed 's/^/    /'; } >>"$MAL_LOG"
      fi
    done
  done
  summary="malformed under Wine: ${#names[@]} files, $handler_runs handler runs, $resolver_runs resolver runs, $decode_runs decoding runs"
  if [ "$mal_failed" -eq 0 ] && [ "${#names[@]}" -gt 0 ]; then
    ok "$summary: all ended cleanly ($opened opened, $refused refused) in $(( $(date +%s) - mal_started )) s"
  elif [ "${#names[@]}" -gt 0 ]; then
    bad "$summary: $mal_failed run(s) failed ($opened opened, $refused refused; details: $MAL_LOG)"
  fi
fi

# --- session -------------------------------------------------------------------
SESSION="$BIN/media_session_e2e.exe"
if wants session; then
  echo "== Wine's Media Session over our source ($(elapsed))"
  SESSION_OUT="$WORK/session"
  rm -rf "$SESSION_OUT"
  mkdir -p "$SESSION_OUT"
  session_files=()
  for f in "$CORPUS"/*.mkv "$CORPUS"/*.webm; do
    [ -f "$f.oracle.csv" ] && session_files+=("$f")
  done
  long="$CORPUS/long_60s.mkv"
  list=""
  for f in "${session_files[@]}"; do list+="$(winpath "$f");"; done
  if [ ! -f "$SESSION" ]; then
    bad "$SESSION is missing ($MKV_WIN_PRESET preset)"
  elif [ ! -f "$long.oracle.csv" ] || [ ${#session_files[@]} -eq 0 ]; then
    bad "session: the corpus in $CORPUS has no long_60s.mkv or no files with an oracle"
  else
    # The cancelled open reads a file without cues, whose open would index its clusters.
    mkvmerge -q -o "$SESSION_OUT/long_nocues.mkv" --no-cues "$long" || [ $? -eq 1 ]
    if MKV_SESSION_DLL="$DLL_PATH" MKV_SESSION_OUT="$(winpath "$SESSION_OUT")" MKV_SESSION_FILES="$list" \
        MKV_SESSION_LONG="$(winpath "$long")" MKV_SESSION_MEMORY="$(winpath "$CORPUS/h264_aac_srt.mkv")" \
        MKV_SESSION_DECOY="$(winpath "$CORPUS/vp8_vorbis.webm")" \
        MKV_SESSION_CANCEL="$(winpath "$SESSION_OUT/long_nocues.mkv")" \
        run_windows_to "$SESSION_OUT/run.out" "$SESSION_OUT/run.err" "$SESSION"; then
      tr -d '\r' <"$SESSION_OUT/run.out" >"$SESSION_OUT/run.log"; cat "$SESSION_OUT/run.err" "$SESSION_OUT/run.log"
      ok "media_session_e2e: $(grep -c '^\[       OK \]' "$SESSION_OUT/run.log") tests passed"
    else
      tr -d '\r' <"$SESSION_OUT/run.out" >"$SESSION_OUT/run.log"; cat "$SESSION_OUT/run.err" "$SESSION_OUT/run.log"
      bad "media_session_e2e failed (log: $SESSION_OUT/run.log)"
    fi
  fi
  # What the sinks received, against the oracle: every file, and the memory stream against the
  # file whose bytes it carried (not the one its origin names).
  compare_session() {  # FILE CSV LABEL
    if [ ! -s "$2" ]; then bad "session: $3: no samples written"; return; fi
    if python3 scripts/compare-samples.py "$1" "$2" >"$2.cmp" 2>&1; then ok "session: $3: $(tail -n 1 "$2.cmp")"
    else bad "session: $3: $(cat "$2.cmp")"; fi
  }
  for f in "${session_files[@]}"; do
    compare_session "$f" "$SESSION_OUT/$(basename "$f").session.csv" "$(basename "$f")"
  done
  compare_session "$CORPUS/h264_aac_srt.mkv" "$SESSION_OUT/memory.session.csv" \
    "memory stream of h264_aac_srt.mkv whose origin names vp8_vorbis.webm"
  # Across the pauses: per track the samples are the first ones of the uninterrupted run.
  pauses="$SESSION_OUT/long_60s.mkv.pauses.csv"
  if [ -s "$pauses" ] && python3 scripts/check-prefix.py "$SESSION_OUT/long_60s.mkv.session.csv" "$pauses" \
      >"$pauses.cmp" 2>&1; then
    ok "session: pauses: $(paste -sd ';' "$pauses.cmp")"
  else
    bad "session: pauses: $(cat "$pauses.cmp" 2>/dev/null || echo 'no samples written')"
  fi
fi

# --- decode --------------------------------------------------------------------
# One file through Wine's decoders: decode_file NAME PATH leaves in $DEC the tool's decoders
# listing (NAME.decoders), its info (NAME.info.json), the decoded samples of the H.264 and AAC
# streams (NAME.csv, NAME.err), for a file with H.264 the same of the file with itself appended
# (NAME.padded.csv, .err), the comparison (NAME.cmp) and NAME.rc (0 when all of it passed). Runs
# in the background: reruns after a death by signal go to NAME.rerun.
decode_file() {
  local name=$1 f=$2 base="$DEC/$1" win streams rc=0
  RERUNS=()
  win=$(winpath "$f")
  {
    run_windows_to "$base.decoders" "$base.decoders.err" "$TOOL" decoders "$win" &&
      run_windows_to "$base.info.json" "$base.info.err" "$TOOL" info "$win" --json || rc=$?
    # The stream indexes of the H.264 and AAC tracks, as the source numbers them.
    streams=$(python3 - "$f.json" "$base.info.json" <<'PY'
import json, sys
facts, info = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
wanted = {t["properties"]["number"] for t in facts["tracks"] if t["properties"]["codec_id"] in ("V_MPEG4/ISO/AVC", "A_AAC")}
print(",".join(str(s["index"]) for s in info["streams"] if s["track"] in wanted))
PY
    ) || rc=1
    if [ "$rc" -eq 0 ] && [ -z "$streams" ]; then echo "no H.264 or AAC stream in the source's presentation" >"$base.cmp"; rc=1; fi
    if [ "$rc" -eq 0 ]; then
      run_windows_to "$base.csv" "$base.err" "$TOOL" samples "$win" --via reader --decode --streams "$streams" || rc=$?
    fi
    padded=()
    if [ "$rc" -eq 0 ] && grep -q '"codec_id": "V_MPEG4/ISO/AVC"' "$f.json"; then
      rm -f "$base.padded.mkv"
      mkvmerge -q -o "$base.padded.mkv" "$f" + "$f" || [ $? -eq 1 ] || rc=1
      [ "$rc" -eq 0 ] && { run_windows_to "$base.padded.csv" "$base.padded.err" "$TOOL" samples \
        "$(winpath "$base.padded.mkv")" --via reader --decode --streams "$streams" || rc=$?; }
      padded=(--padded "$base.padded.csv" "$base.padded.err")
    fi
    if [ "$rc" -eq 0 ]; then
      python3 scripts/compare-decoded.py "$f" "$base.csv" "$base.err" "${padded[@]}" >"$base.cmp" 2>&1 || rc=$?
    fi
  } 2>>"$base.note"
  echo "$rc" >"$base.rc"
  if [ ${#RERUNS[@]} -gt 0 ]; then printf '%s\n' "${RERUNS[@]}" >"$base.rerun"; fi
  return 0
}

if wants decode; then
  echo "== every H.264 and AAC stream decoded by Wine's decoders through its Source Reader ($(elapsed))"
  DEC="$WORK/decode"
  rm -rf "$DEC"
  mkdir -p "$DEC"
  dec_started=$(date +%s)
  dec_files=()
  for f in "$CORPUS"/*.mkv "$CORPUS"/*.webm; do
    [ -f "$f.json" ] || continue
    grep -Eq '"codec_id": "(V_MPEG4/ISO/AVC|A_AAC)"' "$f.json" || continue
    # A file none of whose tracks the source offers (tests/corpus/without_output.tsv) has nothing to decode.
    python3 tools/mkvsource/tests/oracle_differences.py nothing-to-play "$f" && continue
    dec_files+=("$f")
  done
  [ ${#dec_files[@]} -gt 0 ] || bad "decode: no corpus file with H.264 or AAC in $CORPUS"
  if [ ! -f "$TOOL" ]; then bad "decode: $TOOL is missing ($MKV_WIN_PRESET preset)"; dec_files=(); fi
  running=0 parallel=${MKV_E2E_JOBS:-$(nproc)}
  for f in "${dec_files[@]}"; do
    decode_file "$(basename "$f")" "$f" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
  for f in "${dec_files[@]}"; do
    name=$(basename "$f") base="$DEC/$(basename "$f")"
    if [ -f "$base.rerun" ]; then mapfile -t -O "${#RERUNS[@]}" RERUNS <"$base.rerun"; fi
    # The decoders listing: the first decoder enumerated for each H.264 and AAC stream takes its type.
    listing=$(tr -d '\r' <"$base.decoders" 2>/dev/null || true)
    for subtype in H264 AAC; do
      grep -q "subtype=$subtype " <<<"$listing" || continue
      first=$(grep -A99 "subtype=$subtype " <<<"$listing" | grep -m1 '^  first: ' || true)
      if grep -q ' accepts the type$' <<<"$first"; then ok "$name: decoders: $subtype:${first#  first:}"
      else bad "$name: decoders: the first $subtype decoder does not take the stream: '${first:-no decoder listed}'"; fi
    done
    if [ "$(cat "$base.rc" 2>/dev/null)" = 0 ]; then
      while IFS= read -r line; do ok "$name decoded: $line"; done < <(grep -v '^decoded:' "$base.cmp")
    else
      bad "$name: decoding failed (exit $(cat "$base.rc" 2>/dev/null || echo none)): $(tr -d '\r' <"$base.cmp" 2>/dev/null | grep -v '^decoded:' | paste -sd ' ' -) $(tr -d '\r' <"$base.err" 2>/dev/null | grep '^mkvsource:' | paste -sd ' ' -) $(cat "$base.note" 2>/dev/null | paste -sd ' ' -)"
    fi
  done
  if [ -s "$DEC/h264_aac_srt.mkv.csv" ]; then
    # The comparison itself must see a damaged picture, a lost one and audio that ends early.
    good="$DEC/h264_aac_srt.mkv.csv"
    awk -F, -v OFS=, '$1 == 0 && ++n == 10 { $8 = "00000000" } { print }' "$good" >"$DEC/damaged.csv"
    awk -F, '!($1 == 0 && ++n == 10)' "$good" >"$DEC/lost.csv"
    awk -F, -v OFS=, 'NR == 1 || $1 != 1 { print; next } { if (++n % 10 == 0) $5 = int($5 * 0.7); print }' "$good" >"$DEC/short.csv"
    for broken in damaged lost short; do
      if python3 scripts/compare-decoded.py "$CORPUS/h264_aac_srt.mkv" "$DEC/$broken.csv" "$DEC/h264_aac_srt.mkv.err" \
          --padded "$DEC/h264_aac_srt.mkv.padded.csv" "$DEC/h264_aac_srt.mkv.padded.err" >/dev/null 2>&1; then
        bad "compare-decoded.py passes a $broken decoding"
      else ok "compare-decoded.py fails a $broken decoding"; fi
    done
  fi
  echo "  decode: ${#dec_files[@]} files in $(( $(date +%s) - dec_started )) s"
fi

# --- table ---------------------------------------------------------------------
if [ ${#FILES[@]} -gt 0 ]; then
  echo
  printf '%-24s' file; printf ' | %-24s' "${WAYS[@]}"; echo
  for f in "${FILES[@]}"; do
    name=$(basename "$f")
    printf '%-24s' "$name"
    for way in "${WAYS[@]}"; do printf ' | %-24s' "${RESULT[$name,$way]:-(not run)}"; done
    echo
  done
fi

if [ ${#RERUNS[@]} -gt 0 ]; then
  echo
  echo "wine-e2e: runs repeated after Wine died by a signal or did not start the program:"
  printf '  %s\n' "${RERUNS[@]}"
fi

unregister
echo "wine-e2e: unregistered; $(elapsed)"
echo "wine-e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
