// Growable byte buffers for trace text. The allocator is chosen by the derived class:
// CBuffer uses this module's runtime heap, CHeapBuffer the process heap, so that a CHeapBuffer
// made by one module can be grown and freed by another.
#pragma once

#include <span>

#include "platform/win32.h"

class CBaseBuffer {
 public:
  using FreeFunction = void (*)(void* data);
  using ReallocateFunction = void* (*)(void* data, size_t bytes);  // data null: allocate

  virtual ~CBaseBuffer();
  CBaseBuffer(const CBaseBuffer&) = delete;
  CBaseBuffer& operator=(const CBaseBuffer&) = delete;

  // Releases the data; size and capacity become 0.
  virtual void Free();
  // Grows to at least `capacity` bytes, never shrinks. False when that fails.
  virtual bool Reserve(int capacity);

  // Appends the bytes, growing to exactly size + n (E_OUTOFMEMORY when that fails).
  HRESULT Append(std::span<const char> bytes);
  // Size 0, capacity kept.
  void Clear() { m_size = 0; }
  // Exchanges contents (with their allocator) with another buffer.
  HRESULT Swap(CBaseBuffer* other);
  // Replaces the contents with formatted text; the size counts the terminating zero.
  HRESULT Print(const char* format, ...);

  char* Data() { return m_data; }
  const char* Data() const { return m_data; }
  int Size() const { return m_size; }
  int Capacity() const { return m_capacity; }
  std::span<const char> Contents() const { return {m_data, static_cast<size_t>(m_size)}; }

 protected:
  CBaseBuffer(FreeFunction free, ReallocateFunction reallocate) : m_free(free), m_reallocate(reallocate) {}

 private:
  char* m_data = nullptr;
  int m_size = 0;
  int m_capacity = 0;
  FreeFunction m_free;
  ReallocateFunction m_reallocate;
};

class CBuffer final : public CBaseBuffer {
 public:
  CBuffer();
};

class CHeapBuffer final : public CBaseBuffer {
 public:
  CHeapBuffer();
  // Buffer objects made with new live on the process heap too (null when it is exhausted).
  static void* operator new(size_t bytes) noexcept;
  static void operator delete(void* object) noexcept;
};
