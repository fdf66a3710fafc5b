#!/usr/bin/env bash
# Sets up the machine, builds the presets and runs every test: the native suite (with the
# corpus of real files), the same suite under AddressSanitizer, and the Windows tests under Wine
# for the 32-bit and the 64-bit DLL side by side (ctest, registration and the Windows package,
# and the end-to-end run of the registered DLL: scripts/wine-e2e.sh).
# Exits non-zero on any failure.
#   MKV_SKIP_ASAN=1   skip the AddressSanitizer run (for quick local iterations)
#   MKV_SKIP_TSAN=1   skip the ThreadSanitizer run
#   MKV_SKIP_FUZZ=1   skip the short run of the fuzz targets
#   MKV_FUZZ_SECONDS  seconds for each fuzz target (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

./scripts/setup.sh
JOBS="$(nproc)"
started=$(date +%s)

step() { echo; echo "=== $* ($(( $(date +%s) - started )) s)"; }

step "native build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$JOBS"

step "native tests"
ctest --preset native -j "$JOBS"

if [ "${MKV_SKIP_FUZZ:-0}" != 1 ]; then
  step "fuzz targets, ${MKV_FUZZ_SECONDS:-20} s each"
  ./scripts/fuzz.sh "${MKV_FUZZ_SECONDS:-20}"
fi

if [ "${MKV_SKIP_ASAN:-0}" != 1 ]; then
  step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  # The sanitizer build reuses the native build's corpus (its maker skips files that exist).
  cmake --preset native-asan -DMKV_CORPUS_DIR="$ROOT/build/native/corpus" >/dev/null
  cmake --build --preset native-asan -j "$JOBS"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --preset native-asan -j "$JOBS"
fi

if [ "${MKV_SKIP_TSAN:-0}" != 1 ]; then
  step "native tests under ThreadSanitizer"
  cmake --preset native-tsan -DMKV_CORPUS_DIR="$ROOT/build/native/corpus" >/dev/null
  cmake --build --preset native-tsan -j "$JOBS"
  TSAN_OPTIONS=halt_on_error=1 ctest --preset native-tsan -j "$JOBS"
fi

step "win32 and win64 builds, and the Windows package"
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
done
PACKAGE=$(MKV_JOBS="$JOBS" ./scripts/package.sh | tail -n 1 | sed 's/^package: //')

# The Windows tests of one width, each in a Wine prefix of its own (scripts/wine-env.sh): the
# 32-bit DLL in a 32-bit prefix, the 64-bit DLL in a 64-bit prefix with the 32-bit one beside it.
windows_tests() {  # preset
  export MKV_WIN_PRESET=$1
  . scripts/wine-env.sh
  wine_env_start
  step "$1: Windows tests under Wine"
  # Wine itself now and then dies by a signal as a process exits (scripts/wine-e2e.sh says more):
  # a test that fails is run once more, and both runs show in the log.
  ctest --preset "$1" -j "$JOBS" --repeat until-pass:2

  step "$1: registration and the package under Wine (regsvr32, reg query, install.cmd, uninstall.cmd)"
  ./scripts/wine-registration.sh --package "$PACKAGE"

  step "$1: Windows end to end under Wine (the registered DLL, Wine's resolver and Source Reader, mkvsource.exe)"
  ./scripts/wine-e2e.sh imports probe samples unusable errors malformed

  step "$1: the Media Session under Wine (every corpus file played; pauses and resumes; a byte stream over memory; a cancelled open)"
  ./scripts/wine-e2e.sh session

  step "$1: decoding under Wine (every H.264 and AAC stream of the corpus through Wine's decoders, against ffmpeg)"
  ./scripts/wine-e2e.sh decode
}

step "Windows tests of both widths under Wine, side by side (logs: build/<preset>/windows-tests.log)"
# The two share the machine: each runs half as many Windows programs at a time (at least two).
# Twice as many as the cores, in two prefixes, have had Wine end a run with no output at all.
export MKV_E2E_JOBS=$(( JOBS / 2 > 2 ? JOBS / 2 : 2 ))
declare -A windows_pid
for preset in win32 win64; do
  (windows_tests "$preset") >"build/$preset/windows-tests.log" 2>&1 &
  windows_pid[$preset]=$!
done
windows_failed=()
for preset in win32 win64; do wait "${windows_pid[$preset]}" || windows_failed+=("$preset"); done
for preset in win32 win64; do
  echo; echo "--- $preset"; cat "build/$preset/windows-tests.log"
done
if [ ${#windows_failed[@]} -gt 0 ]; then
  step "the Windows tests failed for ${windows_failed[*]}"
  exit 1
fi

step "all tests passed"
