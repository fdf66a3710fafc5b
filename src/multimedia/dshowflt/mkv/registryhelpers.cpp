#include "mkv/registryhelpers.h"

#include <cstdio>
#include <cstring>

#include "mkv/registrykey.h"

namespace {

constexpr const char* kByteStreamHandlersPath = "Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers";

HRESULT FromRegistryError(LONG error) { return HRESULT_FROM_WIN32(static_cast<unsigned long>(error)); }

// With no error recorded, HRESULT_FROM_WIN32 would give S_OK, so a failed call would pass for a
// success; E_FAIL prevents that.
HRESULT FromLastError() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// Stores a REG_SZ value with its terminating zero. Null, or 0x7FFFFFFF characters or more,
// is refused: the registry cannot hold it.
HRESULT SetStringValue(HKEY key, const char* name, const char* value) {
  if (!value) return E_INVALIDARG;
  size_t length = std::strlen(value);
  if (length >= 0x7FFFFFFF) return E_INVALIDARG;
  // The size counts the terminator: "Both" is stored as 5 bytes.
  return FromRegistryError(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                          static_cast<DWORD>(length + 1)));
}

HRESULT CreateKey(HKEY parent, const char* path, RegistryKey& key) {
  return FromRegistryError(
      RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr));
}

}  // namespace

HRESULT ClsidToRegistryText(REFCLSID clsid, char (&text)[kClsidTextSize]) {
  WCHAR wide[kClsidTextSize];
  // The text is 38 characters, so with its terminator it fills the 39 elements exactly.
  if (StringFromGUID2(clsid, wide, kClsidTextSize) == 0) return E_FAIL;
  // The length -1 makes the conversion include the terminator.
  if (WideCharToMultiByte(CP_THREAD_ACP, 0, wide, -1, text, kClsidTextSize, nullptr, nullptr) == 0)
    return FromLastError();
  return S_OK;
}

HRESULT ClassKeyPath(REFCLSID clsid, char (&path)[MAX_PATH]) {
  char clsidText[kClsidTextSize];
  HRESULT hr = ClsidToRegistryText(clsid, clsidText);
  if (FAILED(hr)) return hr;
  // The result is 44 characters: 6 for the prefix and 38 for the CLSID. A negative or too large
  // count would mean an encoding error or a cut path.
  int n = std::snprintf(path, MAX_PATH, "CLSID\\%s", clsidText);
  return (n > 0 && n < MAX_PATH) ? S_OK : E_FAIL;
}

HRESULT RegisterInprocServer(HMODULE module, REFCLSID clsid, const char* description, const char* threadingModel) {
  char classPath[MAX_PATH];
  HRESULT hr = ClassKeyPath(clsid, classPath);
  if (FAILED(hr)) return hr;

  RegistryKey classKey;
  hr = CreateKey(HKEY_CLASSES_ROOT, classPath, classKey);
  // A null value name addresses the key's default value.
  if (SUCCEEDED(hr)) hr = SetStringValue(classKey.Get(), nullptr, description);

  RegistryKey serverKey;
  if (SUCCEEDED(hr)) hr = CreateKey(classKey.Get(), "InprocServer32", serverKey);
  if (SUCCEEDED(hr)) {
    char modulePath[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, modulePath, MAX_PATH);
    if (length == 0)
      hr = FromLastError();
    else if (length >= MAX_PATH)  // filled the buffer: truncated
      hr = E_FAIL;
    else
      hr = SetStringValue(serverKey.Get(), nullptr, modulePath);
  }
  // Written last, so it is present only when the module path was stored.
  if (SUCCEEDED(hr)) hr = SetStringValue(serverKey.Get(), "ThreadingModel", threadingModel);
  return hr;
}

HRESULT RegisterByteStreamHandler(REFCLSID clsid, const char* extension, const char* description) {
  // Checked before any key is created, so bad arguments leave the registry untouched.
  if (!description || std::strlen(description) >= 0x7FFFFFFF || !extension) return E_INVALIDARG;
  char clsidText[kClsidTextSize];
  HRESULT hr = ClsidToRegistryText(clsid, clsidText);
  if (FAILED(hr)) return hr;

  // The machine-wide key is made as well (it fails without administrator rights, which does not
  // matter); the entry goes to the user's key, or to the machine's when the user's is refused.
  RegistryKey machineKey, userKey;
  HRESULT machineResult = CreateKey(HKEY_LOCAL_MACHINE, kByteStreamHandlersPath, machineKey);
  hr = CreateKey(HKEY_CURRENT_USER, kByteStreamHandlersPath, userKey);
  HKEY handlers = SUCCEEDED(hr) ? userKey.Get() : machineKey.Get();
  // One usable parent key is enough. If both creations fail, the user key's error is the one
  // returned.
  if (FAILED(hr) && SUCCEEDED(machineResult)) hr = S_OK;
  if (FAILED(hr)) return hr;

  RegistryKey extensionKey;
  hr = CreateKey(handlers, extension, extensionKey);
  // The CLSID is the value's name and the description its data, so handlers of other classes can
  // share the extension's key.
  if (SUCCEEDED(hr)) hr = SetStringValue(extensionKey.Get(), clsidText, description);
  return hr;
}

HRESULT UnregisterByteStreamHandler(REFCLSID clsid, const char* extension) {
  char clsidText[kClsidTextSize];
  HRESULT hr = ClsidToRegistryText(clsid, clsidText);
  if (FAILED(hr)) return hr;
  char path[MAX_PATH];
  // For ".mkv" the path is 67 characters: 62 for the handlers path, one separator and 4 for the
  // extension. A null extension is treated as empty.
  int n = std::snprintf(path, MAX_PATH, "%s\\%s", kByteStreamHandlersPath, extension ? extension : "");
  if (n <= 0 || n >= MAX_PATH) return E_FAIL;
  LONG machine = RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, path, clsidText);
  // Tried whatever the first deletion gave, as the entry may be in either hive. If the machine's
  // is denied (error 5) and the user's succeeds, the result is S_OK; if both fail, it is
  // 0x80070005.
  LONG user = RegDeleteKeyValueA(HKEY_CURRENT_USER, path, clsidText);
  return (machine != ERROR_SUCCESS && user != ERROR_SUCCESS) ? FromRegistryError(machine) : S_OK;
}

bool ReadInprocServerPath(REFCLSID clsid, char (&path)[MAX_PATH], REGSAM view) {
  char classPath[MAX_PATH];
  if (FAILED(ClassKeyPath(clsid, classPath))) return false;
  RegistryKey classKey, serverKey;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classPath, 0, KEY_ALL_ACCESS | view, classKey.Put()) != ERROR_SUCCESS)
    return false;
  if (RegOpenKeyExA(classKey.Get(), "InprocServer32", 0, KEY_ALL_ACCESS | view, serverKey.Put()) != ERROR_SUCCESS)
    return false;
  DWORD type = REG_NONE;
  DWORD size = MAX_PATH - 1;  // room for a terminator the stored data may lack
  if (RegQueryValueExA(serverKey.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
      ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  path[size] = 0;
  return path[0] != 0;
}
