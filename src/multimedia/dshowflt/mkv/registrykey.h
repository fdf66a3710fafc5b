// Owns an open registry key and closes it when it goes.
#pragma once

#include "platform/win32.h"

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY Get() const { return m_key; }
  // For the out parameter of RegCreateKeyExA/RegOpenKeyExA; closes any key held before.
  HKEY* Put() {
    Close();
    return &m_key;
  }
  void Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  HKEY m_key = nullptr;
};
