/*
 * Keeps an in-memory table of type library descriptions by path and hands them out as COM objects,
 * and writes or removes their registration under HKEY_CLASSES_ROOT. SetTypeLibrary has to fill the
 * table before LoadTypeLib can find a path; the object it returns is what RegisterTypeLib accepts.
 * UnRegisterTypeLib works from identifiers instead: it reads the registered path back and uses it
 * to find the description, and so the interfaces, in the table again. One mutex guards the table,
 * while the registry calls run outside it.
 */
#include "platform/posix/typelib.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "platform/posix/registry.h"
#include "platform/posix/sync.h"
#include "platform/posix/text.h"

namespace {

// Keys are UTF-8 paths compared byte for byte, so a different case or slash direction is a
// different library. Hold `lock` for each access to `byPath`, including while copying a
// description out.
struct TypeLibraries {
  std::mutex lock;
  std::map<std::string, platform::TypeLibraryDescription> byPath;
};

TypeLibraries& TheTypeLibraries() {
  // Allocated once and not deleted, so the table stays usable while other static objects are being
  // destroyed at exit.
  static TypeLibraries* libraries = new TypeLibraries();
  return *libraries;
}

std::string Utf8(LPCOLESTR text) {
  if (!text) return {};
  // A length of -1 makes the count include the terminator: "ab" gives n = 3, the second call fills
  // three bytes, and the resize to n - 1 leaves a string of size 2.
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string GuidText(REFGUID guid) {
  // The braced form has 38 characters (32 digits, 4 hyphens, 2 braces), plus the terminator.
  WCHAR wide[39];
  StringFromGUID2(guid, wide, 39);
  return Utf8(wide);
}

// The host's system kind and the registry subkey RegisterTypeLib files a library's path under.
constexpr SYSKIND kHostSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
const char* SysKindKey(SYSKIND kind) { return kind == SYS_WIN64 ? "win64" : "win32"; }

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

// Both parts are hexadecimal without leading zeros, so version 1.10 becomes "1.a". Registering and
// unregistering must both build the key through this function to meet at the same place.
std::string VersionText(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Holds its own copy of the description, so replacing or clearing the table entry later doesn't
// affect a library already loaded. The count starts at 1, and that reference belongs to the caller
// of LoadTypeLib.
class TypeLibrary final : public ITypeLib {
 public:
  explicit TypeLibrary(platform::TypeLibraryDescription description) : m_description(std::move(description)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeLib) {
      *out = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself.
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
  // Each call allocates a fresh structure that the caller must give back through ReleaseTLibAttr.
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** attributes) override {
    if (!attributes) return E_INVALIDARG;
    *attributes = new (std::nothrow) TLIBATTR{m_description.libid, m_description.lcid, kHostSysKind,
                                              m_description.majorVersion, m_description.minorVersion, 0};
    return *attributes ? S_OK : E_OUTOFMEMORY;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

  const platform::TypeLibraryDescription& Description() const { return m_description; }

 private:
  LONG m_cRef = 1;
  platform::TypeLibraryDescription m_description;
};

// Writes a string value (with its terminator) under HKEY_CLASSES_ROOT\path, creating the key.
LONG SetClassesString(const std::string& path, const char* name, const std::string& data) {
  HKEY key = nullptr;
  LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr);
  if (error != ERROR_SUCCESS) return error;
  error = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
  return error;
}

// Succeeds only for a REG_SZ value that fits the buffer; otherwise `data` is left unchanged. A
// null `name` reads the key's default value.
bool ReadClassesString(const std::string& path, const char* name, std::string& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[1024];
  // One byte is held back so that writing the terminator at buffer[size] stays in bounds even when
  // the value fills all 1023 bytes.
  DWORD size = sizeof(buffer) - 1;
  DWORD type = 0;
  LONG error = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_SZ) return false;
  buffer[size] = 0;
  data = buffer;
  return true;
}

// True when the key has no subkeys other than those named in `ignored`.
bool OnlySubkeys(const std::string& path, std::initializer_list<const char*> ignored) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool only = true;
  char name[256];
  for (DWORD i = 0; only; ++i) {
    // Reset on each pass, because the call replaces the buffer size with the length of the name it
    // found.
    DWORD size = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    bool known = false;
    for (const char* other : ignored) known = known || lstrcmpiA(name, other) == 0;
    only = known;
  }
  RegCloseKey(key);
  return only;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library) {
  if (!file || !library) return E_INVALIDARG;
  *library = nullptr;
  TypeLibraries& t = TheTypeLibraries();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byPath.find(Utf8(file));
  if (it == t.byPath.end()) return TYPE_E_CANTLOADLIBRARY;
  *library = new (std::nothrow) TypeLibrary(it->second);
  return *library ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterTypeLib(ITypeLib* library, LPOLESTR fullPath, LPOLESTR helpDir) {
  // Only objects of this file's own class carry a description; a null or foreign ITypeLib gives
  // null here and is refused.
  auto* ours = dynamic_cast<TypeLibrary*>(library);
  if (!ours || !fullPath) return E_INVALIDARG;
  const platform::TypeLibraryDescription& d = ours->Description();
  const std::string libid = GuidText(d.libid);
  const std::string version = VersionText(d.majorVersion, d.minorVersion);
  // For version 1.0, locale 0x409 and a 64-bit host, the path is stored under
  // TypeLib\{libid}\1.0\409\win64.
  const std::string versionKey = "TypeLib\\" + libid + "\\" + version;
  const std::string path = Utf8(fullPath);
  std::string directory;
  if (helpDir) {
    directory = Utf8(helpDir);
  } else {  // without a help directory, the library's own folder
    size_t slash = path.find_last_of("\\/");
    // "C:\lib\a.tlb" gives "C:\lib"; a bare file name gives an empty directory.
    directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  // From here `error` carries the first failure: each later write is skipped once it is set, and
  // the caller gets TYPE_E_REGISTRYACCESS.
  LONG error = SetClassesString(versionKey, nullptr, d.helpString.empty() ? d.name : d.helpString);
  if (error == ERROR_SUCCESS)
    error = SetClassesString(versionKey + "\\" + Hex(d.lcid) + "\\" + SysKindKey(kHostSysKind), nullptr, path);
  if (error == ERROR_SUCCESS) error = SetClassesString(versionKey + "\\FLAGS", nullptr, "0");
  if (error == ERROR_SUCCESS) error = SetClassesString(versionKey + "\\HELPDIR", nullptr, directory);
  // Automation interfaces are marshalled by the system's type-library marshaller.
  const std::string marshaller = "{00020424-0000-0000-C000-000000000046}";
  for (const platform::TypeLibraryInterface& i : d.automationInterfaces) {
    if (error != ERROR_SUCCESS) break;
    const std::string key = "Interface\\" + GuidText(i.iid);
    error = SetClassesString(key, nullptr, i.name);
    if (error == ERROR_SUCCESS) error = SetClassesString(key + "\\ProxyStubClsid", nullptr, marshaller);
    if (error == ERROR_SUCCESS) error = SetClassesString(key + "\\ProxyStubClsid32", nullptr, marshaller);
    if (error == ERROR_SUCCESS) error = SetClassesString(key + "\\TypeLib", nullptr, libid);
    if (error == ERROR_SUCCESS) error = SetClassesString(key + "\\TypeLib", "Version", version);
  }
  return error == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libidGuid, WORD majorVersion, WORD minorVersion, LCID lcid, SYSKIND syskind) {
  // SysKindKey turns anything but SYS_WIN64 into "win32", so without this check another system
  // kind would remove the 32-bit registration.
  if (syskind != SYS_WIN32 && syskind != SYS_WIN64) return TYPE_E_REGISTRYACCESS;
  const std::string kindKey = SysKindKey(syskind);
  const std::string libid = GuidText(libidGuid);
  const std::string libraryKey = "TypeLib\\" + libid;
  const std::string versionKey = libraryKey + "\\" + VersionText(majorVersion, minorVersion);
  const std::string localeKey = versionKey + "\\" + Hex(lcid);
  std::string path;
  // Read before anything is deleted, since the path is needed for the lookup below. A registration
  // that isn't there ends the call with nothing changed.
  if (!ReadClassesString(localeKey + "\\" + kindKey, nullptr, path)) return TYPE_E_REGISTRYACCESS;

  // The interfaces to remove are those of the library the registration names.
  platform::TypeLibraryDescription description{};
  {
    TypeLibraries& t = TheTypeLibraries();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byPath.find(path);
    // Copied so the lock can be dropped before the registry work. If the path isn't in the table
    // the list stays empty and only the TypeLib keys are removed.
    if (it != t.byPath.end()) description = it->second;
  }
  for (const platform::TypeLibraryInterface& i : description.automationInterfaces) {
    const std::string key = "Interface\\" + GuidText(i.iid);
    std::string owner;
    // An interface key may since have been registered by another library; it is deleted only while
    // its TypeLib value still names this one.
    if (ReadClassesString(key + "\\TypeLib", nullptr, owner) && lstrcmpiA(owner.c_str(), libid.c_str()) == 0)
      RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
  }

  // Deletion goes from the innermost key outwards, and each check relies on the step before it.
  // Another system kind keeps the locale key, another locale keeps the version key, and another
  // version keeps the library key.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (localeKey + "\\" + kindKey).c_str());
  if (OnlySubkeys(localeKey, {})) RegDeleteKeyA(HKEY_CLASSES_ROOT, localeKey.c_str());
  // FLAGS and HELPDIR belong to the version as a whole, so they don't count as remaining
  // registrations; they are still subkeys, which is why this step deletes a tree.
  if (OnlySubkeys(versionKey, {"FLAGS", "HELPDIR"})) RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str());
  if (OnlySubkeys(libraryKey, {})) RegDeleteKeyA(HKEY_CLASSES_ROOT, libraryKey.c_str());
  return S_OK;
}

namespace platform {

// Replaces an existing description for the same path. `path` must match, in UTF-8, what is later
// passed to LoadTypeLib.
void SetTypeLibrary(const char* path, const TypeLibraryDescription& library) {
  TypeLibraries& t = TheTypeLibraries();
  std::lock_guard<std::mutex> guard(t.lock);
  t.byPath[path] = library;
}

// Empties only the table; loaded libraries and registry entries remain.
void ClearTypeLibraries() {
  TypeLibraries& t = TheTypeLibraries();
  std::lock_guard<std::mutex> guard(t.lock);
  t.byPath.clear();
}

}  // namespace platform
