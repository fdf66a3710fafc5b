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

// Base of a platform object allocated from the pool (new and delete of the final class).
struct PooledObject {
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AcquireBlock(bytes).data; }
  static void* operator new(size_t bytes) {
    void* data = AcquireBlock(bytes).data;
    if (!data) throw std::bad_alloc();
    return data;
  }
  // The block's capacity is recomputed from the size, as AcquireBlock chose it.
  static void operator delete(void* data, size_t bytes) noexcept;
};

}  // namespace platform::mf
