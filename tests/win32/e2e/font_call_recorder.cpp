/*
 * Observes font calls through two levels of substitution. RecordFontCallsOf walks the loaded
 * image's import table and swaps the GetProcAddress slot for GetProcAddressWrapper. That wrapper
 * saves the real address of a requested font function and returns the matching recording wrapper,
 * which calls through the saved pointer and appends to g_calls. Patching must come before the
 * module looks up its font functions, because an address it already holds bypasses the wrappers.
 */
#include "win32/e2e/font_call_recorder.h"

#include <cstring>

namespace e2e {
namespace {

using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using AddFontResourceExAFn = int(WINAPI*)(LPCSTR, DWORD, PVOID);
using RemoveFontResourceExAFn = BOOL(WINAPI*)(LPCSTR, DWORD, PVOID);
using AddFontMemResourceExFn = HANDLE(WINAPI*)(PVOID, DWORD, PVOID, DWORD*);
using RemoveFontMemResourceExFn = BOOL(WINAPI*)(HANDLE);

// A critical section, as the toolchain's std::mutex depends on its thread model.
struct Lock {
  Lock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
} g_lock;
// Scoped ownership of g_lock, released on every return path.
struct Hold {
  Hold() { EnterCriticalSection(&g_lock.section); }
  ~Hold() { LeaveCriticalSection(&g_lock.section); }
};
std::vector<FontCall> g_calls;
GetProcAddressFn g_realGetProcAddress = nullptr;
AddFontResourceExAFn g_realAddFile = nullptr;
RemoveFontResourceExAFn g_realRemoveFile = nullptr;
AddFontMemResourceExFn g_realAddMem = nullptr;
RemoveFontMemResourceExFn g_realRemoveMem = nullptr;

// Function pointer casts through the generic function pointer type, which any converts to.
template <class Fn>
FARPROC AsProc(Fn fn) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn));
}
template <class Fn>
Fn FromProc(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// Calls without a file pass a null path, which is stored as an empty string.
void Record(const char* function, const char* path, DWORD flags, INT_PTR result) {
  Hold hold;
  g_calls.push_back(FontCall{function, path ? path : "", flags, result});
}

int WINAPI AddFileWrapper(LPCSTR path, DWORD flags, PVOID reserved) {
  // The real function runs before Record takes the lock, so a slow GDI call does not block other
  // threads' recording, and entries are ordered by completion.
  int result = g_realAddFile(path, flags, reserved);
  Record("AddFontResourceExA", path, flags, result);
  return result;
}

BOOL WINAPI RemoveFileWrapper(LPCSTR path, DWORD flags, PVOID reserved) {
  BOOL result = g_realRemoveFile(path, flags, reserved);
  Record("RemoveFontResourceExA", path, flags, result);
  return result;
}

HANDLE WINAPI AddMemWrapper(PVOID data, DWORD size, PVOID reserved, DWORD* count) {
  HANDLE result = g_realAddMem(data, size, reserved, count);
  Record("AddFontMemResourceEx", nullptr, 0, reinterpret_cast<INT_PTR>(result));
  return result;
}

BOOL WINAPI RemoveMemWrapper(HANDLE font) {
  BOOL result = g_realRemoveMem(font);
  Record("RemoveFontMemResourceEx", nullptr, 0, result);
  return result;
}


FARPROC WINAPI GetProcAddressWrapper(HMODULE module, LPCSTR name) {
  FARPROC real = g_realGetProcAddress(module, name);
  // Ordinals (a name pointer below 0x10000) and failed lookups pass through.
  if (!real || reinterpret_cast<UINT_PTR>(name) < 0x10000) return real;
  Hold hold;
  if (std::strcmp(name, "AddFontResourceExA") == 0) {
    // Stored before the wrapper's address is handed out, so the wrapper cannot run with a null
    // target.
    g_realAddFile = FromProc<AddFontResourceExAFn>(real);
    return AsProc(&AddFileWrapper);
  }
  if (std::strcmp(name, "RemoveFontResourceExA") == 0) {
    g_realRemoveFile = FromProc<RemoveFontResourceExAFn>(real);
    return AsProc(&RemoveFileWrapper);
  }
  if (std::strcmp(name, "AddFontMemResourceEx") == 0) {
    g_realAddMem = FromProc<AddFontMemResourceExFn>(real);
    return AsProc(&AddMemWrapper);
  }
  if (std::strcmp(name, "RemoveFontMemResourceEx") == 0) {
    g_realRemoveMem = FromProc<RemoveFontMemResourceExFn>(real);
    return AsProc(&RemoveMemWrapper);
  }
  return real;
}

template <class T>
T* At(HMODULE module, DWORD rva) {
  // In a loaded image, table positions are offsets from the module base: base 0x10000000 with rva
  // 0x2000 gives 0x10002000.
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

}  // namespace

bool RecordFontCallsOf(HMODULE module, std::string* whyNot) {
  auto fail = [whyNot](const char* reason) {
    if (whyNot) *whyNot = reason;
    return false;
  };
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  if (!module || dos->e_magic != IMAGE_DOS_SIGNATURE) return fail("not a loaded image");
  auto* nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return fail("the module imports nothing");

  // The descriptor array has no count; an entry with a zero Name ends it.
  for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); entry->Name; ++entry) {
    if (lstrcmpiA(At<char>(module, entry->Name), "kernel32.dll") != 0) continue;
    // The loader has overwritten the FirstThunk array with resolved addresses, so function names
    // can only be read from this second table. Both arrays run in parallel, which is why names and
    // slots advance together.
    if (entry->OriginalFirstThunk == 0) return fail("kernel32 import without a name table");
    auto* names = At<IMAGE_THUNK_DATA>(module, entry->OriginalFirstThunk);
    auto* slots = At<IMAGE_THUNK_DATA>(module, entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "GetProcAddress") != 0) continue;
      auto* slot = reinterpret_cast<FARPROC*>(&slots->u1.Function);
      // Patching again would save the wrapper as its own real function, and the next lookup would
      // recurse without end.
      if (*slot == AsProc(&GetProcAddressWrapper)) return true;  // already recording
      DWORD oldProtection = 0;
      if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &oldProtection))
        return fail("VirtualProtect of the import slot failed");
      // Saved before the slot changes, since another thread may call through the slot as soon as
      // it is replaced.
      g_realGetProcAddress = FromProc<GetProcAddressFn>(*slot);
      *slot = AsProc(&GetProcAddressWrapper);
      // Puts back the page's earlier protection; the call needs a valid pointer for the previous
      // value, so oldProtection is reused.
      VirtualProtect(slot, sizeof(*slot), oldProtection, &oldProtection);
      return true;
    }
  }
  return fail("the module does not import GetProcAddress from kernel32.dll");
}

// Returns a copy made under the lock, so callers can trim or iterate it while further calls are
// being recorded.
std::vector<FontCall> RecordedFontCalls() {
  Hold hold;
  return g_calls;
}

}  // namespace e2e
