/*
 * Emulates module lookup with a fixed set of system modules whose exports point at functions
 * linked into this program. A caller turns a name into a handle, then a handle and an export name
 * into a function pointer. Both steps go through one mutex-guarded table, which the platform
 * functions can alter to make a module or export absent or different, and later rebuild.
 */
#include "platform/posix/modules.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/posix/files.h"
#include "platform/posix/gdi_fonts.h"

namespace {

// Goes through void (*)() as a neutral function pointer type. The caller must cast the result back
// to the real signature before calling it.
template <class F>
FARPROC AsProc(F* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Folds ASCII letters only, so the result does not depend on the locale.
std::string Lower(const char* text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "GDI32" and "gdi32.dll" name the same module.
std::string ModuleKey(const char* name) {
  std::string key = Lower(name);
  if (key.find('.') == std::string::npos) key += ".dll";
  return key;
}

// The address of this object serves as the module's handle, so it has to stay inside its map node
// and not be copied out.
struct Module {
  std::map<std::string, FARPROC> exports;  // by exact (case-sensitive) name, as GetProcAddress
};

// The table: module name → exports. A module's handle is the address of its entry, which
// stays put while the entry exists (std::map nodes do not move).
class ModuleTable {
 public:
  ModuleTable() { Restore(); }

  // Discards each entry, including replaced exports, before building the defaults again. Handles
  // fetched earlier belong to destroyed entries, so callers should fetch them anew.
  void Restore() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_modules.clear();
    Module& gdi = m_modules["gdi32.dll"];
    gdi.exports["AddFontMemResourceEx"] = AsProc(&AddFontMemResourceEx);
    gdi.exports["RemoveFontMemResourceEx"] = AsProc(&RemoveFontMemResourceEx);
    gdi.exports["AddFontResourceExA"] = AsProc(&AddFontResourceExA);
    gdi.exports["RemoveFontResourceExA"] = AsProc(&RemoveFontResourceExA);
    Module& kernel = m_modules["kernel32.dll"];
    kernel.exports["MoveFileExA"] = AsProc(&MoveFileExA);
    kernel.exports["DeleteFileA"] = AsProc(&DeleteFileA);
    kernel.exports["GetModuleHandleA"] = AsProc(&GetModuleHandleA);
    kernel.exports["GetProcAddress"] = AsProc(&GetProcAddress);
  }

  HMODULE Find(const char* name) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_modules.find(ModuleKey(name));
    return it == m_modules.end() ? nullptr : reinterpret_cast<HMODULE>(&it->second);
  }

  // Compares the handle with the address of each live entry and never dereferences it, so a handle
  // to a removed module can be passed in without touching freed memory. The scan is linear, which
  // suits a table this small.
  FARPROC Lookup(HMODULE module, const char* name) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [key, entry] : m_modules) {
      if (reinterpret_cast<HMODULE>(&entry) != module) continue;
      auto found = entry.exports.find(name);
      return found == entry.exports.end() ? nullptr : found->second;
    }
    return nullptr;
  }

  void RemoveModule(const char* name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_modules.erase(ModuleKey(name));
  }

  void SetExport(const char* module, const char* name, FARPROC function) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_modules.find(ModuleKey(module));
    // An unknown module is left unknown: setting an export does not create it.
    if (it == m_modules.end()) return;
    // A null function removes the export, which is how RemoveModuleExport works.
    if (function)
      it->second.exports[name] = function;
    else
      it->second.exports.erase(name);
  }

 private:
  std::mutex m_lock;
  std::map<std::string, Module> m_modules;
};

ModuleTable& Table() {
  static ModuleTable table;
  return table;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  // A null name finds nothing here and reports ERROR_MOD_NOT_FOUND.
  HMODULE module = moduleName ? Table().Find(moduleName) : nullptr;
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  FARPROC function = module && procName ? Table().Lookup(module, procName) : nullptr;
  // The last error is written on failure only, so callers should test the returned pointer first.
  if (!function) SetLastError(ERROR_PROC_NOT_FOUND);
  return function;
}

namespace platform {

void RemoveModule(const char* moduleName) { Table().RemoveModule(moduleName); }
void RemoveModuleExport(const char* moduleName, const char* procName) {
  Table().SetExport(moduleName, procName, nullptr);
}
void ReplaceModuleExport(const char* moduleName, const char* procName, FARPROC function) {
  Table().SetExport(moduleName, procName, function);
}
void RestoreModules() { Table().Restore(); }

}  // namespace platform
