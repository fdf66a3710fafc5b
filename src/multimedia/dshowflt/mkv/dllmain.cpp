// The DLL's entry point. It records the module handle, which registration uses to name this
// file; COM objects are created on demand.
#include "mkv/servermodule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleHandle = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
