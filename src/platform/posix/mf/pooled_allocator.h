// Allocators for the containers inside the platform's objects. Samples cross threads: one is
// filled on the thread that reads the file and freed on the one that took it, and memory from
// the C library's heap freed there contends for the first thread's arena. So the storage comes
// from the block pool, or, for the first few elements, from inside the object itself.
#pragma once

#include <cstddef>

#include "block_pool.h"

namespace platform::mf {

template <class T>
struct PooledAllocator {
  using value_type = T;
  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(PooledObject::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { PooledObject::operator delete(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PooledAllocator<U>&) const {
    return true;
  }
};

// Room for N elements inside the owning object, handed out once at a time by
// InlineFirstAllocator. Declare it before the container that uses it (it must outlive it).
template <class T, size_t N>
struct InlineElements {
  alignas(T) unsigned char bytes[sizeof(T) * N];
  bool used = false;
};

// The first allocation of up to N elements (a sample's few attributes, its one buffer) takes the
// owner's InlineElements; larger or further ones come from the block pool.
template <class T>
struct InlineFirstAllocator {
  using value_type = T;
  template <size_t N>
  explicit InlineFirstAllocator(InlineElements<T, N>& room) : bytes(room.bytes), count(N), used(&room.used) {}
  template <class U>
  InlineFirstAllocator(const InlineFirstAllocator<U>& other) : bytes(other.bytes), count(0), used(nullptr) {}

  T* allocate(size_t n) {
    if (used && !*used && n <= count) {
      *used = true;
      return static_cast<T*>(bytes);
    }
    return PooledAllocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (p == bytes) {
      *used = false;
      return;
    }
    PooledAllocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const InlineFirstAllocator<U>& other) const {
    return bytes == other.bytes;
  }

  void* bytes;
  size_t count;
  bool* used;
};

}  // namespace platform::mf
