// A counted COM interface pointer, the same on every build: it releases what it holds when it
// goes out of scope. Constructing from a raw pointer takes a new reference; Attach adopts one.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* raw) : m_p(raw) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(m_p, copy.m_p);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(T* raw) { return *this = ComPtr(raw); }

  // Takes over a reference the caller owns.
  void Attach(T* raw) {
    Reset();
    m_p = raw;
  }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* old = std::exchange(m_p, nullptr)) old->Release();
  }

  // For out-parameters: drops what is held and receives a new reference.
  T** operator&() {
    Reset();
    return &m_p;
  }

  // Writes a new reference to an out-parameter (E_POINTER-style checks are the caller's).
  void CopyTo(T** out) const {
    *out = m_p;
    if (m_p) m_p->AddRef();
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace platform
