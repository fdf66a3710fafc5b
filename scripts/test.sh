#!/usr/bin/env bash
# Sets up the machine, builds both presets and runs every test: the native suite (with the
# corpus of real files), the same suite under AddressSanitizer, and the Windows tests under Wine
# (ctest, registration, and the end-to-end run of the registered DLL: scripts/wine-e2e.sh).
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

step "win32 build"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$JOBS"

step "Windows tests under Wine"
. scripts/wine-env.sh
wine_env_start
# Wine itself now and then dies by a signal as a process exits (scripts/wine-e2e.sh says more):
# a test that fails is run once more, and both runs show in the log.
ctest --preset win32 -j "$JOBS" --repeat until-pass:2

step "registration under Wine (regsvr32, reg query)"
./scripts/wine-registration.sh

step "Windows end to end under Wine (the registered DLL, Wine's resolver and Source Reader, mkvsource.exe)"
./scripts/wine-e2e.sh imports probe samples unusable errors malformed

step "the Media Session under Wine (every corpus file played; pauses and resumes; a byte stream over memory; a cancelled open)"
./scripts/wine-e2e.sh session

step "decoding under Wine (every H.264 and AAC stream of the corpus through Wine's decoders, against ffmpeg)"
./scripts/wine-e2e.sh decode

step "all tests passed"
