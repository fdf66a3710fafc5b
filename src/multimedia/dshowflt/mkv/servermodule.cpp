/*
 * Defines the module handle, null at first, from which registration takes the DLL's path.
 */
#include "mkv/servermodule.h"

HMODULE moduleHandle = nullptr;
