#!/usr/bin/env bash
# Builds the win32 and win64 presets and writes the Windows package,
# build/dist/mkvsource-VERSION-windows.zip:
#   x86/mkvsource.dll, x86/mkvsource.exe   the 32-bit build
#   x64/mkvsource.dll, x64/mkvsource.exe   the 64-bit build
#   install.cmd, uninstall.cmd, README.txt  from scripts/package (CRLF line ends)
# VERSION is the project's (the top-level CMakeLists.txt), which both DLLs carry in their version
# resources: the package is refused when a DLL's fixed file version says otherwise.
# Prints the zip's path on its last line. MKV_JOBS sets the build's parallel jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
JOBS="${MKV_JOBS:-$(nproc)}"

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS" --target mkvsource mkvsource_tool
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win32/CMakeCache.txt)
other=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win64/CMakeCache.txt)
if [ -z "$version" ] || [ "$version" != "$other" ]; then
  echo "package: the presets disagree on the version ('$version', '$other'); configure both again" >&2
  exit 1
fi

# The fixed file version of a PE file (VS_FIXEDFILEINFO, found by its signature), as a.b.c.d.
file_version() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("no version resource")
ms, ls = struct.unpack_from("<II", data, at + 8)
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
PY
}

STAGE="$ROOT/build/dist/stage"
ZIP="$ROOT/build/dist/mkvsource-$version-windows.zip"
rm -rf "$STAGE" "$ZIP"
mkdir -p "$STAGE/x86" "$STAGE/x64"
for pair in x86:win32 x64:win64; do
  dir=${pair%%:*} preset=${pair#*:}
  cp "build/$preset/bin/mkvsource.dll" "build/$preset/bin/mkvsource.exe" "$STAGE/$dir/"
  # Without the debugging information of the RelWithDebInfo build (a tenth of the size).
  strip_tool=$([ "$preset" = win64 ] && echo x86_64-w64-mingw32-strip || echo i686-w64-mingw32-strip)
  "$strip_tool" --strip-debug "$STAGE/$dir/mkvsource.dll" "$STAGE/$dir/mkvsource.exe"
  found=$(file_version "$STAGE/$dir/mkvsource.dll")
  if [ "$found" != "$version" ]; then
    echo "package: $preset's mkvsource.dll has file version $found, not $version" >&2
    exit 1
  fi
done
for f in install.cmd uninstall.cmd README.txt; do
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "scripts/package/$f" >"$STAGE/$f"
done

if command -v zip >/dev/null; then
  (cd "$STAGE" && zip -q -X -r "$ZIP" install.cmd uninstall.cmd README.txt x86 x64)
else
  (cd "$STAGE" && python3 -m zipfile -c "$ZIP" install.cmd uninstall.cmd README.txt x86 x64)
fi
rm -rf "$STAGE"
echo "package: $ZIP"
