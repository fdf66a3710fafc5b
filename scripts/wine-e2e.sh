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
#   unusable  mkvsource.exe on Matroska with no usable track (only ALAC) fails with a clear message
#   errors    the same for a file that is not Matroska and for a missing file
#   malformed the malformed suite (scripts/make-malformed.py over the corpus): mkvsource.exe samples
#             --format null on every file --via handler and on every tenth --via resolver, several
#             at a time; each run must end by itself and either succeed or fail with the tool's
#             message and an HRESULT (no Windows exception, no hang); a file the suite's manifest
#             expects to open must open and yield samples (for opens:N exactly N), and the resolver
#             must end a file the way the handler did. One line per failure, details in
#             build/<preset>/e2e/malformed.log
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
[ ${#PARTS[@]} -gt 0 ] || PARTS=(imports probe samples unusable errors malformed)
for part in "${PARTS[@]}"; do
  case "$part" in imports|probe|samples|unusable|errors|malformed) ;; *) echo "wine-e2e: unknown part '$part'" >&2; exit 2 ;; esac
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
  # No usable track: Matroska with one ALAC track, a codec the source does not map.
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
    -c:a alac -f matroska "$WORK/no_usable_track.mkv"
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
RERUNS=()
run_windows_to() {
  local out=$1 err=$2 rc=0
  shift 2
  run_windows "$@" >"$out" 2>"$err" || rc=$?
  if died_by_signal "$rc" "$err"; then
    RERUNS+=("$(basename "$1") ${*:2}: wine died by signal $((rc - 128))")
    echo "  note: wine died by signal $((rc - 128)) running $(basename "$1") ${*:2}; running it once more" >&2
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
    for way in "${WAYS[@]}"; do
      out="$WORK/samples/$name.$way"
      if [ ! -f "$TOOL" ]; then
        RESULT[$name,$way]="FAIL: no mkvsource.exe"
        bad "$name --via $way: $TOOL is missing ($MKV_WIN_PRESET preset)"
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
  for broken in damaged lost late; do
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
    run_windows_to "$base.out" "$base.err" "$TOOL" samples "$MAL_WIN\\$1.mkv" --via "$2" --format null || rc=$?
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
  done
  running=0 parallel=${MKV_E2E_JOBS:-$(nproc)}
  for run in "${runs[@]}"; do
    read -r name way <<<"$run"
    malformed_run "$name" "$way" 2>"$MAL_RUNS/$name.$way.note" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait

  opened=0 refused=0 handler_runs=0 resolver_runs=0 mal_failed=0
  for i in "${!names[@]}"; do
    name=${names[$i]} expect=${expects[$i]}
    for way in handler resolver; do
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
  summary="malformed under Wine: ${#names[@]} files, $handler_runs handler runs, $resolver_runs resolver runs"
  if [ "$mal_failed" -eq 0 ] && [ "${#names[@]}" -gt 0 ]; then
    ok "$summary: all ended cleanly ($opened opened, $refused refused) in $(( $(date +%s) - mal_started )) s"
  elif [ "${#names[@]}" -gt 0 ]; then
    bad "$summary: $mal_failed run(s) failed ($opened opened, $refused refused; details: $MAL_LOG)"
  fi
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
  echo "wine-e2e: runs repeated after Wine died by a signal:"
  printf '  %s\n' "${RERUNS[@]}"
fi

unregister
echo "wine-e2e: unregistered; $(elapsed)"
echo "wine-e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
