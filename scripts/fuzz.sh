#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time, each from its seed
# corpus (scripts/make-fuzz-seeds.sh) and the Matroska dictionary; fails on any finding (crash,
# sanitizer report, leak, timeout, memory above 2 GB). Findings are written to build/fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default: 30 seconds for each target)
#   FUZZ_JOBS=N    targets run N at a time (default: 2)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-30}
shift || true
JOBS=${FUZZ_JOBS:-2}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

BUILD=build/fuzz
SEEDS=$BUILD/seeds
[ -d "$SEEDS/open" ] || ./scripts/make-fuzz-seeds.sh "$SEEDS" >/dev/null
FINDINGS=$BUILD/findings
mkdir -p "$FINDINGS"
# The faults target plays the files of the corpus that the seeds come from.
export MKV_CORPUS_DIR=${MKV_CORPUS_DIR:-$PWD/build/native/corpus}
[ -d "$SEEDS/faults" ] || ./scripts/make-fuzz-seeds.sh "$SEEDS" "$MKV_CORPUS_DIR" >/dev/null
ls "$MKV_CORPUS_DIR"/*.mkv >/dev/null 2>&1 || ./scripts/make-corpus.sh "$MKV_CORPUS_DIR" >/dev/null
# The font installer writes its temporary files here; nothing may be left behind.
FONT_TMP=$(mktemp -d)
trap 'rm -rf "$FONT_TMP"' EXIT

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$BUILD"/fuzz/*_fuzzer; do targets+=("$(basename "$f" _fuzzer)"); done
fi

# Inputs are kept small enough for many runs a second; each target also refuses larger ones.
max_len() {
  case $1 in
    mediatypes) echo 8192 ;;
    languagetag) echo 256 ;;
    records) echo 4096 ;;
    fonts) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

# Work directory per target: the run's own corpus starts from the seeds and grows in the build tree.
run_one() {
  local target=$1 work=$BUILD/runs/$1
  mkdir -p "$work/corpus" "$FINDINGS/$target" "$SEEDS/$target"
  TMPDIR=$FONT_TMP ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "$BUILD/fuzz/${target}_fuzzer" "$work/corpus" "$SEEDS/$target" \
    -dict=fuzz/matroska.dict -max_len="$(max_len "$target")" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FINDINGS/$target/" \
    >"$work/log" 2>&1
}

status=0
pids=()
names=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  names+=("$target")
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || { echo "fuzz: ${names[0]}: a finding, see $BUILD/runs/${names[0]}/log" >&2; status=1; }
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "fuzz: ${names[$i]}: a finding, see $BUILD/runs/${names[$i]}/log" >&2; status=1; }
done
for target in "${targets[@]}"; do
  log=$BUILD/runs/$target/log
  echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}') runs," \
    "$(grep -m1 -o 'cov: [0-9]*' <(tac "$log") || true)"
done
if [ -n "$(ls -A "$FONT_TMP")" ]; then
  echo "fuzz: the font installer left files behind: $(ls "$FONT_TMP")" >&2
  status=1
fi
exit $status
