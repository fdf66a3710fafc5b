#!/usr/bin/env bash
# Sets up the machine, builds the native tree and runs the main job: the mkvsource tool opens a
# file through the byte stream handler, lists its streams and pulls every sample.
#   ./scripts/run.sh [FILE]     (default: the bundled samples/sample.mkv)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"

FILE="${1:-samples/sample.mkv}"
TOOL=build/native/tools/mkvsource/mkvsource
if [ ! -x "$TOOL" ]; then
  echo "run: the mkvsource tool is not part of this tree yet; the libraries and tests are built." >&2
  echo "run: ./scripts/test.sh runs what exists." >&2
  exit 2
fi
"$TOOL" info "$FILE"
"$TOOL" samples "$FILE" --format text
