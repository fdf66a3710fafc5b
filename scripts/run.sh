#!/usr/bin/env bash
# Sets up the machine, builds the native tree and runs the main job: the mkvsource tool opens a
# file through the byte stream handler, lists its streams and pulls every sample of every stream
# (subtitles too), then prints a summary of them.
#   ./scripts/run.sh [FILE]     (default: the bundled samples/sample.mkv)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"

FILE="${1:-samples/sample.mkv}"
TOOL=build/native/tools/mkvsource/mkvsource
if [ ! -x "$TOOL" ]; then
  echo "run: the build did not produce $TOOL" >&2
  exit 2
fi
"$TOOL" info "$FILE"
echo
# Every sample of every stream, for people: the first lines and the summary per stream.
OUT=build/native/run-samples.txt
"$TOOL" samples "$FILE" --format text >"$OUT"
head -n 6 "$OUT"
echo "  ... (every sample in $OUT)"
sed -n '/^Summary:/,$p' "$OUT"
