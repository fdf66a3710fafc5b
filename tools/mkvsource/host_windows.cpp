// Windows (mkvsource.exe): the platform's Media Foundation, and the DLL reached through the
// source resolver (its registration), through its class object, or under the Source Reader.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "handler_open.h"
#include "host.h"
#include "mkv/mkvsourceguids.h"
#include "narrow_text.h"
#include "reader_player.h"
#include "source_player.h"
#include "type_names.h"

namespace mkvtool {
namespace {

using platform::ComPtr;

// The folder of this program, with a trailing backslash.
std::wstring ProgramFolder() {
  // The buffer starts at MAX_PATH (260) and doubles up to 33280 characters before the search gives
  // up with an empty string, which is also the answer when the call itself fails.
  std::vector<WCHAR> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut off and reported with the full buffer size, so only a
    // strictly smaller length proves the path is complete.
    if (length < path.size()) {
      std::wstring folder(path.data(), length);
      // For `C:\tools\mkvsource.exe` the last separator is at index 8, so the first 9 characters,
      // `C:\tools\`, are kept.
      return folder.substr(0, folder.find_last_of(L"\\/") + 1);
    }
    if (path.size() > 32768) return {};
    path.resize(path.size() * 2);
  }
}

// The file of the module whose code implements `object` (found from its first vtable entry).
std::string ModuleOf(IUnknown* object) {
  // A COM object begins with the pointer to its vtable, and the first entry, QueryInterface, is an
  // address inside the module that implements it.
  void** vtable = *reinterpret_cast<void***>(object);
  HMODULE module = nullptr;
  // With these flags the name argument is read as a code address, and the module's reference count
  // stays as it was, so there is no handle to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(vtable[0]), &module))
    return "an unknown module";
  WCHAR path[MAX_PATH] = {};
  if (!GetModuleFileNameW(module, path, MAX_PATH)) return "an unknown module";
  return Narrow(path);
}

// The byte stream handler classes registered for the file's extension, as the resolver finds them.
std::string RegisteredHandlers(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  // A separator after the last dot means the dot belongs to a folder, as in `v1.2\clip`, and the
  // file has no extension.
  if (dot == std::string::npos || file.find_first_of("\\/", dot) != std::string::npos) return "none";
  const std::wstring key =
      L"Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers\\" + WidePath(file.substr(dot));
  std::string handlers;
  // The user's registrations are listed before the machine's; a root without the key is passed
  // over.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) continue;
    for (DWORD i = 0;; ++i) {
      WCHAR name[128];
      // The call overwrites the length with that of the name it read, so it is set afresh for each
      // value.
      DWORD length = 128;
      if (RegEnumValueW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::string clsid = Narrow(name);
      CLSID parsed;
      // The value names are the class identifiers. One that does not parse as a CLSID is still
      // listed, just without the mark.
      if (SUCCEEDED(CLSIDFromString(name, &parsed)) && IsEqualGUID(parsed, CLSID_MKVByteStreamHandler))
        clsid += " (ours)";
      handlers += (handlers.empty() ? "" : ", ") + clsid;
    }
    RegCloseKey(opened);
  }
  return handlers.empty() ? "none" : handlers;
}

HRESULT OpenThroughResolver(const std::string& file, ComPtr<IMFMediaSource>& source, std::string& createdBy) {
  std::basic_string<WCHAR> path = WidePath(file);
  if (path.empty()) return E_INVALIDARG;
  WCHAR full[MAX_PATH * 4];
  if (GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr) == 0) return HRESULT_FROM_WIN32(GetLastError());
  ComPtr<IMFSourceResolver> resolver;
  HRESULT hr = MFCreateSourceResolver(&resolver);
  if (FAILED(hr)) return hr;
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  // The flag asks for a media source rather than a byte stream. The returned object type is not
  // consulted: the QueryInterface below decides whether the object is usable.
  if (FAILED(hr = resolver->CreateObjectFromURL(full, MF_RESOLUTION_MEDIASOURCE, nullptr, &type, &object))) return hr;
  if (FAILED(hr = object->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source)))) return hr;
  // The module is found from the object itself, so the text tells which DLL really served the file
  // even when several handlers are registered.
  createdBy = "resolver: the source comes from " + ModuleOf(source.Get()) +
              "; byte stream handlers registered for the extension: " + RegisteredHandlers(file);
  return S_OK;
}

// Takes the class factory straight from the DLL's exported DllGetClassObject, so no registry entry
// is needed, and lets the handler it creates open the file.
HRESULT OpenThroughClassObject(const std::string& file, ComPtr<IMFMediaSource>& source, std::string& createdBy) {
  const std::wstring dll = ProgramFolder() + L"mkvsource.dll";
  HMODULE module = LoadLibraryW(dll.c_str());  // kept loaded: the source lives in it
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto getClassObject =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!getClassObject) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(CLSID_MKVByteStreamHandler, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  ComPtr<IMFByteStreamHandler> handler;
  if (FAILED(hr = factory->CreateInstance(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler))))
    return hr;
  if (FAILED(hr = CreateSourceWithHandler(handler.Get(), file, source))) return hr;
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  createdBy = "handler: class " + GuidText(CLSID_MKVByteStreamHandler) + " from " + Narrow(path);
  return S_OK;
}

}  // namespace

// Must succeed before a source is opened, since both COM and Media Foundation have to be running.
// The multithreaded apartment is chosen for the calling thread.
HRESULT StartPlatform() {
  // The same bytes on standard output as the native build prints: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return hr;
  return MFStartup(MF_VERSION, MFSTARTUP_FULL);
}

// Undoes StartPlatform in reverse order, as Media Foundation must be shut down while COM is still
// initialised.
void StopPlatform() {
  MFShutdown();
  CoUninitialize();
}

Way DefaultWay() { return Way::Resolver; }

// Both this and DecodingAvailable accept unconditionally here, so the string argument is left
// untouched.
bool WayAvailable(Way, std::string&) { return true; }

// Only Way::Handler goes round the resolver; Way::Reader gets its source from the resolver too,
// and differs only in the player OpenPlayer puts over it.
HRESULT OpenMediaSource(Way way, const std::string& file, ComPtr<IMFMediaSource>& source, std::string& createdBy) {
  return way == Way::Handler ? OpenThroughClassObject(file, source, createdBy)
                             : OpenThroughResolver(file, source, createdBy);
}

bool DecodingAvailable(std::string&) { return true; }

// `player` is set only on success; a failure to open the source returns before either kind of
// player is made.
HRESULT OpenPlayer(Way way, const std::string& file, std::unique_ptr<Player>& player) {
  ComPtr<IMFMediaSource> source;
  std::string createdBy;
  HRESULT hr = OpenMediaSource(way, file, source, createdBy);
  if (FAILED(hr)) return hr;
  if (way == Way::Reader) return CreateReaderPlayer(source, "reader over the " + createdBy, player);
  player = std::make_unique<SourcePlayer>(source, createdBy);
  return S_OK;
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int EventWaitYields() { return EventPump::kYieldsBeforeWaiting; }

// The standard library may answer 0 when the number cannot be determined, so a caller must allow
// for that.
unsigned UsableCores() { return std::thread::hardware_concurrency(); }

}  // namespace mkvtool
