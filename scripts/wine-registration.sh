#!/usr/bin/env bash
# Registers the DLL built by the win32 preset under Wine with regsvr32 and checks the registry
# with `reg query`: the class and handler entries, the type library, removal by regsvr32 /u,
# and that an older copy (build/win32/bin/oldversion) neither replaces nor removes the
# registration of the newer one.
# With MKV_WIN_PRESET=win64 (a 64-bit prefix) the same for the win64 preset's copies with the
# 64-bit regsvr32 in the native registry view, and then both DLLs side by side: the 32-bit one
# (build/win32) registered with the 32-bit regsvr32 in the WOW64 view, each view showing its own
# copy's keys, and unregistering either copy leaving the other's registration whole.
#   [MKV_WIN_PRESET=win32|win64] scripts/wine-registration.sh [--package ZIP]
# --package also installs and removes the Windows package (scripts/package.sh) with its
# install.cmd and uninstall.cmd run by Wine's cmd: both DLLs in a 64-bit prefix, the 32-bit one
# in a 32-bit prefix.
# Uses the prefix in $WINEPREFIX when set, else a fresh one. Leaves the prefix without our
# registration. Exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
. scripts/wine-env.sh

PACKAGE=
if [ "${1:-}" = --package ] && [ -n "${2:-}" ]; then PACKAGE=$(realpath "$2")
elif [ $# -gt 0 ]; then echo "usage: $0 [--package ZIP]" >&2; exit 2; fi

NEW_DLL="$WIN_BUILD/bin/mkvsource.dll"
OLD_DLL="$WIN_BUILD/bin/oldversion/mkvsource.dll"
DLLS=("$NEW_DLL" "$OLD_DLL")
if [ "$MKV_WIN_PRESET" = win64 ]; then
  NEW32_DLL="$ROOT/build/win32/bin/mkvsource.dll"
  OLD32_DLL="$ROOT/build/win32/bin/oldversion/mkvsource.dll"
  DLLS+=("$NEW32_DLL" "$OLD32_DLL")
fi
for dll in "${DLLS[@]}" ${PACKAGE:+"$PACKAGE"}; do
  [ -f "$dll" ] || { echo "wine-registration: $dll is missing; build the win32 and $MKV_WIN_PRESET presets first" >&2; exit 1; }
done

if [ -z "${WINEPREFIX:-}" ]; then wine_env_start; else wine_env_check; fi
export WINEDEBUG="${WINEDEBUG:--all}"

CLSID='{CD0B5F1A-6CBA-46E0-9843-A90997362C4E}'
LIBID='{F9C61401-6354-4F2A-8138-E41CEE2EC380}'
IID='{9153F284-70FF-4A1D-B9B3-0E5149A19DB8}'
DESCRIPTION='KOLVEN MKV Source ByteStreamHandler'
CLASS_KEY="HKCR\\CLSID\\$CLSID"
SERVER_KEY="$CLASS_KEY\\InprocServer32"
HANDLERS='Software\Microsoft\Windows Media Foundation\ByteStreamHandlers'
TYPELIB_KEY="HKCR\\TypeLib\\$LIBID"
INTERFACE_KEY="HKCR\\Interface\\$IID"

NEW_PATH="$(winepath -w "$NEW_DLL" | tr -d '\r')"
OLD_PATH="$(winepath -w "$OLD_DLL" | tr -d '\r')"

# The copy the checks are about: its regsvr32 (the Wine loader of its width), the registry view
# `reg` reads (empty: the loader's own) and its type library's system kind.
REGSVR_WINE=$WINE_RUN REG_VIEW= KIND=$WIN_KIND
copy_of_width() {  # 32|64, in a 64-bit prefix
  if [ "$1" = 32 ]; then REGSVR_WINE=$WINE32 REG_VIEW=32 KIND=win32
  else REGSVR_WINE=$WINE_RUN REG_VIEW=64 KIND=win64; fi
}
reg_query() { "$WINE_RUN" reg query "$@" ${REG_VIEW:+/reg:$REG_VIEW}; }

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "  ok: $*"; }
bad() { failed=$((failed + 1)); echo "  FAILED: $*" >&2; }

# The data of a value (an empty name is the key's default value); fails when there is none.
value_of() {
  local out
  if [ -z "$2" ]; then out="$(reg_query "$1" /ve 2>/dev/null)" || return 1
  else out="$(reg_query "$1" /v "$2" 2>/dev/null)" || return 1; fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    .*    REG_[A-Z_]*    //p' | head -n 1
}
key_exists() { reg_query "$1" >/dev/null 2>&1; }

# Besides the extensions, the handler is registered under these MIME types.
MIME_TYPES="video/x-matroska audio/x-matroska video/webm audio/webm"

expect_value() {  # key name data
  local data
  if data="$(value_of "$1" "$2")" && [ "$data" = "$3" ]; then ok "$1 [${2:-default}] = $3"
  else bad "$1 [${2:-default}]: expected '$3', found '${data:-(none)}'"; fi
}
expect_no_value() {  # key name
  if value_of "$1" "$2" >/dev/null; then bad "$1 [${2:-default}] should not exist"
  else ok "$1 has no [${2:-default}]"; fi
}
expect_key() { if key_exists "$1"; then ok "$1 exists"; else bad "$1 is missing"; fi; }
expect_no_key() { if key_exists "$1"; then bad "$1 should not exist"; else ok "$1 does not exist"; fi; }

regsvr() {  # [/u] path
  if "$REGSVR_WINE" regsvr32 /s "$@"; then ok "regsvr32 $*"; else bad "regsvr32 $* failed ($?)"; fi
}

expect_registered_from() {  # windows path of the registered copy
  expect_value "$CLASS_KEY" "" "$DESCRIPTION"
  expect_value "$SERVER_KEY" "" "$1"
  expect_value "$SERVER_KEY" ThreadingModel Both
  expect_value "HKCU\\$HANDLERS\\.mkv" "$CLSID" "$DESCRIPTION"
  expect_value "HKCU\\$HANDLERS\\.webm" "$CLSID" "$DESCRIPTION"
  for mime in $MIME_TYPES; do expect_value "HKCU\\$HANDLERS\\$mime" "$CLSID" "$DESCRIPTION"; done
  expect_value "$TYPELIB_KEY\\1.0" "" "KOLVEN MKV Media Source Type Library"
  expect_value "$TYPELIB_KEY\\1.0\\0\\$KIND" "" "$1"
  expect_value "$INTERFACE_KEY" "" "IOmbrixMkvSource"
  expect_value "$INTERFACE_KEY\\TypeLib" "" "$LIBID"
}

echo "wine-registration: $MKV_WIN_PRESET, prefix $WINEPREFIX"
echo "wine-registration: newer copy $NEW_PATH, older copy $OLD_PATH"
"$REGSVR_WINE" regsvr32 /u /s "$NEW_PATH" >/dev/null 2>&1 || true  # a leftover from an earlier run

echo "== registering the newer copy"
regsvr "$NEW_PATH"
expect_registered_from "$NEW_PATH"
expect_key "HKLM\\$HANDLERS"
expect_no_value "HKLM\\$HANDLERS\\.mkv" "$CLSID"
expect_no_value "HKLM\\$HANDLERS\\.webm" "$CLSID"

echo "== registering the older copy over it changes nothing"
# Take one value away first: a registration that ran would put it back.
"$WINE_RUN" reg delete "HKCU\\$HANDLERS\\.webm" /v "$CLSID" /f >/dev/null 2>&1 || bad "could not delete the .webm value"
regsvr "$OLD_PATH"
expect_value "$SERVER_KEY" "" "$NEW_PATH"
expect_value "$TYPELIB_KEY\\1.0\\0\\$KIND" "" "$NEW_PATH"
expect_no_value "HKCU\\$HANDLERS\\.webm" "$CLSID"

echo "== unregistering the older copy leaves the newer copy's registration"
regsvr /u "$OLD_PATH"
expect_value "$SERVER_KEY" "" "$NEW_PATH"
expect_value "HKCU\\$HANDLERS\\.mkv" "$CLSID" "$DESCRIPTION"

echo "== unregistering the newer copy removes the values and keeps the extension keys"
regsvr "$NEW_PATH"
expect_registered_from "$NEW_PATH"
regsvr /u "$NEW_PATH"
expect_no_key "$CLASS_KEY"
expect_key "HKCU\\$HANDLERS\\.mkv"
expect_key "HKCU\\$HANDLERS\\.webm"
expect_no_value "HKCU\\$HANDLERS\\.mkv" "$CLSID"
expect_no_value "HKCU\\$HANDLERS\\.webm" "$CLSID"
for mime in $MIME_TYPES; do expect_no_value "HKCU\\$HANDLERS\\$mime" "$CLSID"; done
expect_no_key "$TYPELIB_KEY"
expect_no_key "$INTERFACE_KEY"

echo "== the newer copy replaces a registered older one"
regsvr "$OLD_PATH"
expect_value "$SERVER_KEY" "" "$OLD_PATH"
regsvr "$NEW_PATH"
expect_registered_from "$NEW_PATH"
regsvr /u "$NEW_PATH"
expect_no_key "$CLASS_KEY"

# --- 64-bit prefix: both DLLs, each in its own registry view -------------------------------
# The class keys (HKCR\CLSID) have a view each; the handler entries under HKEY_CURRENT_USER and
# the type library key are shared, the library's path filed under win32 and win64.
# The source opens a file through the resolver in the view of the tool's width: the tool of that
# width names the DLL its source came from.
plays_through() {  # tool DLL-path
  local origin
  origin=$("$WINE_RUN" "$1" info "$(winepath -w "$ROOT/samples/sample.mkv" | tr -d '\r')" --via resolver 2>&1 |
    tr -d '\r' | grep -m1 '^source:' || true)
  if grep -Fqi "$2" <<<"$origin"; then ok "$(basename "$(dirname "$(dirname "$1")")") tool plays through $2"
  else bad "the $(basename "$(dirname "$(dirname "$1")")") tool does not play through $2: '${origin:-no source line}'"; fi
}
expect_unregistered() {  # in the current view: no class key, no type library entry of its kind
  expect_no_key "$CLASS_KEY"
  expect_no_key "$TYPELIB_KEY\\1.0\\0\\$KIND"
}
expect_handlers() {
  for key in .mkv .webm $MIME_TYPES; do expect_value "HKCU\\$HANDLERS\\$key" "$CLSID" "$DESCRIPTION"; done
}

if [ "$MKV_WIN_PRESET" = win64 ]; then
  P64=$NEW_PATH
  P32=$(winepath -w "$NEW32_DLL" | tr -d '\r')
  OLD32=$(winepath -w "$OLD32_DLL" | tr -d '\r')
  TOOL64="$WIN_BUILD/bin/mkvsource.exe" TOOL32="$ROOT/build/win32/bin/mkvsource.exe"

  echo "== both copies in one 64-bit prefix, each in its own view"
  copy_of_width 32; regsvr "$P32"
  copy_of_width 64; regsvr "$P64"
  copy_of_width 64; expect_registered_from "$P64"
  copy_of_width 32; expect_registered_from "$P32"
  # The shared library key holds both paths, whichever view reads it.
  expect_value "$TYPELIB_KEY\\1.0\\0\\win64" "" "$P64"
  plays_through "$TOOL64" "$P64"
  plays_through "$TOOL32" "$P32"

  echo "== unregistering the 32-bit copy leaves the 64-bit copy's registration"
  copy_of_width 32; regsvr /u "$P32"; expect_unregistered
  copy_of_width 64; expect_value "$SERVER_KEY" "" "$P64"; expect_handlers
  expect_value "$TYPELIB_KEY\\1.0\\0\\win64" "" "$P64"
  plays_through "$TOOL64" "$P64"
  # Wine keeps HKCR\Interface in one view (Windows has one per view), so its UnRegisterTypeLib
  # of the 32-bit library has removed the interface key of both: said, not checked.
  if key_exists "$INTERFACE_KEY"; then echo "  note: $INTERFACE_KEY stays"
  else echo "  note: Wine removed $INTERFACE_KEY from both views (Windows keeps one per view)"; fi

  echo "== the version guard of each copy reads only its own view"
  # An older 32-bit copy registers beside the newer 64-bit one, and goes without touching it.
  copy_of_width 32; regsvr "$OLD32"; expect_value "$SERVER_KEY" "" "$OLD32"
  regsvr /u "$OLD32"; expect_unregistered
  copy_of_width 64; expect_value "$SERVER_KEY" "" "$P64"; expect_handlers

  echo "== unregistering the 64-bit copy leaves the 32-bit copy's registration"
  copy_of_width 32; regsvr "$P32"
  copy_of_width 64; regsvr /u "$P64"; expect_unregistered
  copy_of_width 32; expect_value "$SERVER_KEY" "" "$P32"; expect_handlers
  expect_value "$TYPELIB_KEY\\1.0\\0\\win32" "" "$P32"
  plays_through "$TOOL32" "$P32"

  echo "== the last copy to go takes the shared entries with it"
  copy_of_width 32; regsvr /u "$P32"; expect_unregistered
  for view in 32 64; do
    copy_of_width "$view"
    expect_no_key "$CLASS_KEY"
    for key in .mkv .webm $MIME_TYPES; do expect_no_value "HKCU\\$HANDLERS\\$key" "$CLSID"; done
    expect_no_key "$TYPELIB_KEY"
  done
fi

# --- the package ------------------------------------------------------------------------------
# install.cmd through the 32-bit cmd (which on 64-bit Windows reaches the 64-bit regsvr32 as
# Sysnative), uninstall.cmd through the prefix's own cmd.
run_cmd() {  # log loader script
  local rc=0
  "$2" cmd /c "$(winepath -w "$3" | tr -d '\r')" >"$1" 2>&1 || rc=$?
  tr -d '\r' <"$1" | sed 's/^/    /'
  return "$rc"
}
said() {  # log text: the script said so
  if grep -Fq "$2" <(tr -d '\r' <"$1"); then ok "it says: $2"; else bad "it does not say: $2"; fi
}

if [ -n "$PACKAGE" ]; then
  echo "== the package $(basename "$PACKAGE")"
  PKG="$WIN_BUILD/package-test"
  rm -rf "$PKG"
  mkdir -p "$PKG"
  python3 -m zipfile -e "$PACKAGE" "$PKG"
  PKG_W=$(winepath -w "$PKG" | tr -d '\r')
  if run_cmd "$PKG/install.log" "$WINE32" "$PKG/install.cmd"; then ok "install.cmd succeeded"; else bad "install.cmd failed"; fi
  if [ "$MKV_WIN_PRESET" = win64 ]; then
    said "$PKG/install.log" "Registered the 64-bit DLL \"$PKG_W\\x64\\mkvsource.dll\""
    said "$PKG/install.log" "Registered the 32-bit DLL \"$PKG_W\\x86\\mkvsource.dll\""
    copy_of_width 64; expect_registered_from "$PKG_W\\x64\\mkvsource.dll"
    copy_of_width 32; expect_registered_from "$PKG_W\\x86\\mkvsource.dll"
  else
    said "$PKG/install.log" "Registered the 32-bit DLL \"$PKG_W\\x86\\mkvsource.dll\""
    said "$PKG/install.log" "This is 32-bit Windows"
    expect_registered_from "$PKG_W\\x86\\mkvsource.dll"
  fi
  if run_cmd "$PKG/uninstall.log" "$WINE_RUN" "$PKG/uninstall.cmd"; then ok "uninstall.cmd succeeded"
  else bad "uninstall.cmd failed"; fi
  views=("")
  if [ "$MKV_WIN_PRESET" = win64 ]; then
    said "$PKG/uninstall.log" "Removed the 64-bit DLL's registration."
    views=(32 64)
  fi
  said "$PKG/uninstall.log" "Removed the 32-bit DLL's registration."
  for view in "${views[@]}"; do
    if [ -n "$view" ]; then copy_of_width "$view"; fi
    expect_no_key "$CLASS_KEY"
    expect_no_value "HKCU\\$HANDLERS\\.mkv" "$CLSID"
    expect_no_key "$TYPELIB_KEY"
  done
fi

echo "wine-registration: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]
