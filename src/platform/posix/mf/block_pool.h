// The memory behind the platform's media buffers, samples, events and async results. A pull
// frees each sample on the thread that consumed it and allocates the next one on the thread that
// reads the file; from the C library's heap that is one lock taken by both threads for every
// object, and a thread that finds it taken sleeps. The pool keeps freed blocks by size class,
// each class under a lock of its own that a waiter spins on, and hands them out again, so a pull
// reuses a few dozen blocks instead of allocating several per frame. Each thread also keeps a few
// blocks of each class of its own, exchanged with the shared lists a handful at a time. Blocks
// larger than a page (video frames) are the heap's: see the size classes in block_pool.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace platform::mf {

// Blocks are aligned to kBlockAlignment, as the platform's buffers are, so that any sample
// layout can be read in place.
constexpr size_t kBlockAlignment = 16;

struct Block {
  uint8_t* data = nullptr;
  size_t capacity = 0;  // what ReleaseBlock needs back: at least the bytes asked for
};

// A block of at least `bytes` (of kBlockAlignment for 0), from the pool or newly allocated; a
// null data pointer when memory runs out. Any thread.
Block AcquireBlock(size_t bytes);
// Returns a block from AcquireBlock: kept for reuse while its class has room, freed otherwise.
void ReleaseBlock(Block block);

// Returns a block of `bytes` from AcquireBlock when only its size is known: the capacity is
// recomputed from it, as AcquireBlock chose it.
void ReleaseBlockOfSize(void* data, size_t bytes) noexcept;

// Base of a platform object allocated from the pool (new and delete of the final class).
struct PooledObject {
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AcquireBlock(bytes).data; }
  static void* operator new(size_t bytes) {
    void* data = AcquireBlock(bytes).data;
    if (!data) throw std::bad_alloc();
    return data;
  }
  static void operator delete(void* data, size_t bytes) noexcept { ReleaseBlockOfSize(data, bytes); }
};

// The storage of the small containers inside pooled objects (a sample's attributes and buffer
// list), which are made on one thread and freed on another as the objects are.
template <class T>
struct PoolAllocator {
  static_assert(alignof(T) <= kBlockAlignment, "a block's alignment");
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* data = AcquireBlock(count * sizeof(T)).data;
    if (!data) throw std::bad_alloc();
    return static_cast<T*>(data);
  }
  void deallocate(T* data, size_t count) noexcept { ReleaseBlockOfSize(data, count * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform::mf
