#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into OUTDIR/<target>/ from the corpus of real
# files (made first with scripts/make-corpus.sh CORPUSDIR when needed), from the EBML builder
# and from the small files of the malformed suite. Needs the fuzz preset built (its make_fuzz_seeds).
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
# The small files of the malformed suite are seeds of the whole-file targets too.
MALFORMED=$(mktemp -d)
trap 'rm -rf "$MALFORMED"' EXIT
python3 scripts/make-malformed.py "$MALFORMED" "$CORPUS" 0.001 >/dev/null
for f in "$MALFORMED"/*.mkv; do
  [ "$(stat -c %s "$f")" -le 65536 ] || continue
  cp "$f" "$OUT/open/malformed_$(basename "$f")"
  { printf '\003\000\000\000\000\000\000\003\350\000\000\011\304'; cat "$f"; } >"$OUT/seek/malformed_$(basename "$f")"
done
for dir in "$OUT"/*/; do echo "$(basename "$dir"): $(ls "$dir" | wc -l) seeds"; done
