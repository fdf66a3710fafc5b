# Sourced by the scripts that run Windows executables. MKV_WIN_PRESET names the build they test:
# win32 (the default: the 32-bit DLL in a 32-bit prefix) or win64 (the 64-bit DLL in a 64-bit
# prefix, which runs 32-bit programs too, as 64-bit Windows does). Sourcing sets for it:
#   WIN_BUILD    its build folder (build/win32 or build/win64)
#   WIN_KIND     win32 or win64, the type library's system kind (the subkey of its registration)
#   WIN_OBJDUMP  the objdump of its target
#   WINE_RUN     the Wine loader for its programs and for the system's programs of its width
#                (regsvr32, reg, cmd): Debian's `wine` starts the 32-bit ones, wine64 the 64-bit ones
#   WINE32       the loader for 32-bit programs (in a 64-bit prefix: the WOW64 side)
# wine_env_start makes a fresh prefix of the preset's kind in a temporary folder, removed (and
# only its own wineserver stopped) when the calling script exits.
MKV_WIN_PRESET="${MKV_WIN_PRESET:-win32}"
WINE32=wine
case "$MKV_WIN_PRESET" in
  win32) WIN_KIND=win32 WIN_OBJDUMP=i686-w64-mingw32-objdump WINE_RUN=wine WINE_ARCH=win32 ;;
  win64) WIN_KIND=win64 WIN_OBJDUMP=x86_64-w64-mingw32-objdump WINE_RUN=/usr/lib/wine/wine64 WINE_ARCH=win64 ;;
  *) echo "wine-env: MKV_WIN_PRESET must be win32 or win64, not '$MKV_WIN_PRESET'" >&2; return 2 ;;
esac
WIN_BUILD="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/$MKV_WIN_PRESET"
export MKV_WIN_PRESET

# A prefix given from outside must be of the preset's kind (a 32-bit prefix cannot run the
# 64-bit DLL, and a 64-bit one would test the 32-bit DLL in the WOW64 view instead).
wine_env_check() {
  if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q "^#arch=$WINE_ARCH" "$WINEPREFIX/system.reg"; then
    echo "wine-env: $WINEPREFIX is not a $WINE_ARCH prefix, which $MKV_WIN_PRESET needs" >&2
    return 1
  fi
}

wine_env_start() {
  WINE_TMP="$(mktemp -d "${TMPDIR:-/tmp}/mkvwine.XXXXXX")"
  export WINEPREFIX="$WINE_TMP/prefix" WINEARCH=$WINE_ARCH WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_env_stop EXIT
  echo "wine: creating a $WINE_ARCH prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || { echo "wine: wineboot failed" >&2; return 1; }
  wineserver -w
}

wine_env_stop() {
  if [ -n "${WINE_TMP:-}" ] && [ -d "${WINE_TMP}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINE_TMP"
  fi
}
