# Sourced by the scripts that run Windows executables: a fresh 32-bit Wine prefix in a temporary
# folder, removed (and only its own wineserver stopped) when the calling script exits.
wine_env_start() {
  WINE_TMP="$(mktemp -d "${TMPDIR:-/tmp}/mkvwine.XXXXXX")"
  export WINEPREFIX="$WINE_TMP/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap wine_env_stop EXIT
  echo "wine: creating a 32-bit prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || { echo "wine: wineboot failed" >&2; return 1; }
  wineserver -w
}

wine_env_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINE_TMP"
  fi
}
