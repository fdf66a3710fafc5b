#!/usr/bin/env bash
# Registers the DLL built by the win32 preset under Wine with regsvr32 and checks the registry
# with `reg query`: the class and handler entries, the type library, removal by regsvr32 /u,
# and that an older copy (build/win32/bin/oldversion) neither replaces nor removes the
# registration of the newer one. Uses the prefix in $WINEPREFIX when set, else a fresh one.
# Leaves the prefix without our registration. Exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

NEW_DLL="$ROOT/build/win32/bin/mkvsource.dll"
OLD_DLL="$ROOT/build/win32/bin/oldversion/mkvsource.dll"
for dll in "$NEW_DLL" "$OLD_DLL"; do
  [ -f "$dll" ] || { echo "wine-registration: $dll is missing; build the win32 preset first" >&2; exit 1; }
done

if [ -z "${WINEPREFIX:-}" ]; then
  . scripts/wine-env.sh
  wine_env_start
fi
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

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "  ok: $*"; }
bad() { failed=$((failed + 1)); echo "  FAILED: $*" >&2; }

# The data of a value (an empty name is the key's default value); fails when there is none.
value_of() {
  local out
  if [ -z "$2" ]; then out="$(wine reg query "$1" /ve 2>/dev/null)" || return 1
  else out="$(wine reg query "$1" /v "$2" 2>/dev/null)" || return 1; fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    .*    REG_[A-Z_]*    //p' | head -n 1
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }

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
  if wine regsvr32 /s "$@"; then ok "regsvr32 $*"; else bad "regsvr32 $* failed ($?)"; fi
}

expect_registered_from() {  # windows path of the registered copy
  expect_value "$CLASS_KEY" "" "$DESCRIPTION"
  expect_value "$SERVER_KEY" "" "$1"
  expect_value "$SERVER_KEY" ThreadingModel Both
  expect_value "HKCU\\$HANDLERS\\.mkv" "$CLSID" "$DESCRIPTION"
  expect_value "HKCU\\$HANDLERS\\.webm" "$CLSID" "$DESCRIPTION"
  for mime in $MIME_TYPES; do expect_value "HKCU\\$HANDLERS\\$mime" "$CLSID" "$DESCRIPTION"; done
  expect_value "$TYPELIB_KEY\\1.0" "" "KOLVEN MKV Media Source Type Library"
  expect_value "$TYPELIB_KEY\\1.0\\0\\win32" "" "$1"
  expect_value "$INTERFACE_KEY" "" "IOmbrixMkvSource"
  expect_value "$INTERFACE_KEY\\TypeLib" "" "$LIBID"
}

echo "wine-registration: prefix $WINEPREFIX"
echo "wine-registration: newer copy $NEW_PATH, older copy $OLD_PATH"
wine regsvr32 /u /s "$NEW_PATH" >/dev/null 2>&1 || true  # a leftover from an earlier run

echo "== registering the newer copy"
regsvr "$NEW_PATH"
expect_registered_from "$NEW_PATH"
expect_key "HKLM\\$HANDLERS"
expect_no_value "HKLM\\$HANDLERS\\.mkv" "$CLSID"
expect_no_value "HKLM\\$HANDLERS\\.webm" "$CLSID"

echo "== registering the older copy over it changes nothing"
# Take one value away first: a registration that ran would put it back.
wine reg delete "HKCU\\$HANDLERS\\.webm" /v "$CLSID" /f >/dev/null 2>&1 || bad "could not delete the .webm value"
regsvr "$OLD_PATH"
expect_value "$SERVER_KEY" "" "$NEW_PATH"
expect_value "$TYPELIB_KEY\\1.0\\0\\win32" "" "$NEW_PATH"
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

echo "wine-registration: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]
