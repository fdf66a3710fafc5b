#include "block_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/win32.h"
#include "spinning_mutex.h"

namespace platform::mf {
namespace {

// Size classes. Small blocks (objects) in steps of kSmallStep up to kSmallest; then four classes
// per power of two (a block is at most a quarter larger than asked for) up to kLargest.
// Larger blocks (video frames) come from the C library's heap and go back to it: a pool keeps,
// in each class, as many blocks as that class ever had in use at once, and frames of every size
// from a few to hundreds of KiB spread over dozens of classes: with blocks of up to 2 MiB kept,
// the pull of the 4-track file held 3 MiB of idle blocks beside 1.5 MiB in use (a third of its
// peak), and the heap, which reuses a freed block for any size that fits, is as fast at 30 frames
// a second. Objects and audio frames, many more per second and of few sizes, stay pooled.
constexpr size_t kSmallStep = 64;
constexpr size_t kSmallest = 1024;
constexpr size_t kLargest = size_t{4} << 10;
constexpr int kSmallClasses = kSmallest / kSmallStep;
constexpr int kStepsPerOctave = 4;
constexpr int kFirstOctave = std::countr_zero(kSmallest);
constexpr int kOctaves = std::countr_zero(kLargest) - kFirstOctave;
constexpr int kClasses = kSmallClasses + kOctaves * kStepsPerOctave;
// What the pool keeps at most of the large classes: enough for the audio frames queued ahead of
// a pull to come round again (their bytes are counted; small blocks are not).
constexpr size_t kMaxPooledBytes = size_t{1} << 20;
constexpr size_t kMaxSmallBlocksPerClass = 256;
constexpr size_t kMaxLargeBlocksPerClass = 64;

// The class of a block of `bytes` (0 < bytes <= kLargest) and its capacity.
int ClassOf(size_t bytes, size_t& capacity) {
  if (bytes <= kSmallest) {
    const size_t steps = (bytes + kSmallStep - 1) / kSmallStep;
    capacity = steps * kSmallStep;
    return static_cast<int>(steps) - 1;
  }
  const int octave = std::bit_width(bytes - 1) - 1;  // 2^octave < bytes <= 2^(octave+1)
  const size_t step = (size_t{1} << octave) / kStepsPerOctave;
  const size_t steps = (bytes + step - 1) / step;  // kStepsPerOctave < steps <= 2 * kStepsPerOctave
  capacity = steps * step;
  return kSmallClasses + (octave - kFirstOctave) * kStepsPerOctave + static_cast<int>(steps - kStepsPerOctave - 1);
}

// Under AddressSanitizer every block is its own allocation of exactly the bytes asked for, so
// that a read or write past the end of a buffer is caught as before.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolBlocks = false;
#else
constexpr bool kPoolBlocks = true;
#endif
#else
constexpr bool kPoolBlocks = true;
#endif

bool Pooled(size_t bytes) { return kPoolBlocks && bytes > 0 && bytes <= kLargest; }

uint8_t* Allocate(size_t bytes) {
  const size_t rounded = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
  return static_cast<uint8_t*>(std::aligned_alloc(kBlockAlignment, rounded ? rounded : kBlockAlignment));
}

// The shared free lists, one per class under a lock of its own. Threads move blocks in and out
// a handful at a time (see LocalCache).
class BlockPool {
 public:
  // Moves up to `wanted` blocks of the class into `out`; returns how many.
  size_t Take(int sizeClass, size_t capacity, uint8_t** out, size_t wanted) {
    Class& c = m_classes[sizeClass];
    std::unique_lock lock(c.lock, std::defer_lock);
    LockSpinning(lock);  // each lock guards a few instructions: a waiter tries a while first
    const size_t n = std::min(wanted, c.free.size());
    for (size_t i = 0; i < n; ++i) {
      out[i] = c.free.back();
      c.free.pop_back();
    }
    if (IsLarge(sizeClass)) m_pooledBytes.fetch_sub(n * capacity, std::memory_order_relaxed);
    return n;
  }

  // Keeps the `count` blocks of the class while there is room; frees the others.
  void Keep(int sizeClass, size_t capacity, uint8_t* const* blocks, size_t count) {
    const bool large = IsLarge(sizeClass);
    size_t kept = 0;
    {
      Class& c = m_classes[sizeClass];
      const size_t most = large ? kMaxLargeBlocksPerClass : kMaxSmallBlocksPerClass;
      std::unique_lock lock(c.lock, std::defer_lock);
      LockSpinning(lock);  // each lock guards a few instructions
      if (c.free.capacity() == 0) c.free.reserve(most);  // then pushes never allocate
      size_t room = most - c.free.size();
      if (large) {
        const size_t pooled = m_pooledBytes.load(std::memory_order_relaxed);
        room = std::min(room, pooled < kMaxPooledBytes ? (kMaxPooledBytes - pooled) / capacity : 0);
      }
      kept = std::min(room, count);
      c.free.insert(c.free.end(), blocks, blocks + kept);
      if (large) m_pooledBytes.fetch_add(kept * capacity, std::memory_order_relaxed);
    }
    for (size_t i = kept; i < count; ++i) std::free(blocks[i]);
  }

 private:
  static bool IsLarge(int sizeClass) { return sizeClass >= kSmallClasses; }

  struct Class {
    std::mutex lock;
    std::vector<uint8_t*> free;
  };
  std::array<Class, kClasses> m_classes;
  std::atomic<size_t> m_pooledBytes{0};  // of the large classes (the cap is approximate)
};

// Never destroyed: objects may be released while the process exits.
BlockPool& ThePool() {
  static BlockPool* pool = new BlockPool;
  return *pool;
}

// Each thread keeps a few blocks of each class of its own, so that most acquires and releases
// touch nothing another thread writes: during a pull one thread releases what another acquires,
// and going to the shared lists for each block costs several cache misses. An empty stack is
// refilled, and a full one emptied by half, in one visit to the shared list.
constexpr size_t kLocalBlocks = 8;
// What a thread keeps of the large classes at most, together.
constexpr size_t kMaxLocalBytes = size_t{256} << 10;

class LocalCache {
 public:
  LocalCache() = default;
  LocalCache(const LocalCache&) = delete;
  LocalCache& operator=(const LocalCache&) = delete;
  // A thread that ends gives its blocks back; what it releases after that (in the destructors of
  // other thread-local or static objects) goes to the shared lists directly.
  ~LocalCache() {
    t_cacheGone = true;
    for (int c = 0; c < kClasses; ++c)
      if (m_stacks[c].count) ThePool().Keep(c, m_stacks[c].capacity, m_stacks[c].blocks.data(), m_stacks[c].count);
  }
  static thread_local bool t_cacheGone;

  uint8_t* Take(int sizeClass, size_t capacity) {
    Stack& s = m_stacks[sizeClass];
    if (s.count == 0) {
      s.capacity = capacity;
      s.count = ThePool().Take(sizeClass, capacity, s.blocks.data(), kLocalBlocks / 2);
      if (IsLarge(sizeClass)) m_largeBytes += s.count * capacity;
      if (s.count == 0) return nullptr;
    }
    if (IsLarge(sizeClass)) m_largeBytes -= capacity;
    return s.blocks[--s.count];
  }

  void Keep(int sizeClass, size_t capacity, uint8_t* data) {
    Stack& s = m_stacks[sizeClass];
    s.capacity = capacity;
    const bool large = IsLarge(sizeClass);
    if (s.count == kLocalBlocks || (large && m_largeBytes + capacity > kMaxLocalBytes && s.count > 0)) {
      // Half of the stack, the oldest, goes to the shared list.
      const size_t given = (s.count + 1) / 2;
      ThePool().Keep(sizeClass, capacity, s.blocks.data(), given);
      std::copy(s.blocks.begin() + given, s.blocks.begin() + s.count, s.blocks.begin());
      s.count -= given;
      if (large) m_largeBytes -= given * capacity;
    }
    if (large && m_largeBytes + capacity > kMaxLocalBytes) {
      ThePool().Keep(sizeClass, capacity, &data, 1);  // the other classes hold this thread's share
      return;
    }
    s.blocks[s.count++] = data;
    if (large) m_largeBytes += capacity;
  }

 private:
  static bool IsLarge(int sizeClass) { return sizeClass >= kSmallClasses; }

  struct Stack {
    std::array<uint8_t*, kLocalBlocks> blocks;
    size_t count = 0;
    size_t capacity = 0;  // of the class
  };
  std::array<Stack, kClasses> m_stacks{};
  size_t m_largeBytes = 0;
};

thread_local bool LocalCache::t_cacheGone = false;
thread_local LocalCache t_cache;

uint8_t* TakeBlock(int sizeClass, size_t capacity) {
  if (LocalCache::t_cacheGone) {
    uint8_t* data = nullptr;
    return ThePool().Take(sizeClass, capacity, &data, 1) ? data : nullptr;
  }
  return t_cache.Take(sizeClass, capacity);
}

void KeepBlock(int sizeClass, size_t capacity, uint8_t* data) {
  if (LocalCache::t_cacheGone)
    ThePool().Keep(sizeClass, capacity, &data, 1);
  else
    t_cache.Keep(sizeClass, capacity, data);
}

}  // namespace

Block AcquireBlock(size_t bytes) {
  Block block;
  if (!Pooled(bytes)) {
    block.data = Allocate(bytes);
    block.capacity = bytes;
    return block;
  }
  const int sizeClass = ClassOf(bytes, block.capacity);
  block.data = TakeBlock(sizeClass, block.capacity);
  if (!block.data) block.data = Allocate(block.capacity);
  return block;
}

void ReleaseBlock(Block block) {
  if (!block.data) return;
  if (Pooled(block.capacity)) {
    size_t capacity = 0;
    const int sizeClass = ClassOf(block.capacity, capacity);
    if (capacity == block.capacity) {
      KeepBlock(sizeClass, capacity, block.data);
      return;
    }
  }
  std::free(block.data);
}

void PooledObject::operator delete(void* data, size_t bytes) noexcept {
  Block block;
  block.data = static_cast<uint8_t*>(data);
  if (Pooled(bytes))
    ClassOf(bytes, block.capacity);
  else
    block.capacity = bytes;
  ReleaseBlock(block);
}

}  // namespace platform::mf
