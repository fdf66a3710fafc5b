#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into OUTDIR/<target>/ from the corpus of real
# files (made first with scripts/make-corpus.sh CORPUSDIR when needed) and from the EBML
# builder. Needs the fuzz preset built (its make_fuzz_seeds).
#
#   scripts/make-fuzz-seeds.sh OUTDIR [CORPUSDIR]     (CORPUSDIR: build/native/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [CORPUSDIR]" >&2; exit 2; }
OUT=$1
CORPUS=${2:-build/native/corpus}
MAKER=build/fuzz/fuzz/make_fuzz_seeds
[ -x "$MAKER" ] || { echo "make-fuzz-seeds: $MAKER is missing (cmake --build --preset fuzz)" >&2; exit 1; }
./scripts/make-corpus.sh "$CORPUS" >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT"
"$MAKER" "$OUT" "$CORPUS"
for dir in "$OUT"/*/; do echo "$(basename "$dir"): $(ls "$dir" | wc -l) seeds"; done
