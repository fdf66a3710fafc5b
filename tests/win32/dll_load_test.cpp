// The DLL built by the win32 preset loads in a Windows process (all its imports resolve there).
#include <gtest/gtest.h>

#include "platform/win32.h"

TEST(Dll, LoadsAndUnloads) {
  HMODULE module = LoadLibraryA("mkvsource.dll");
  ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
  EXPECT_TRUE(FreeLibrary(module));
}
