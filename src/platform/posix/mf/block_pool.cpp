#include "block_pool.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/win32.h"

namespace platform::mf {
namespace {

// Size classes. Small blocks (objects) in steps of kSmallStep up to kSmallest; then four classes
// per power of two (a block is at most a quarter larger than asked for) up to kLargest. Larger
// blocks are rare and are not kept.
constexpr size_t kSmallStep = 64;
constexpr size_t kSmallest = 1024;
constexpr size_t kLargest = size_t{2} << 20;
constexpr int kSmallClasses = kSmallest / kSmallStep;
constexpr int kStepsPerOctave = 4;
constexpr int kFirstOctave = std::countr_zero(kSmallest);
constexpr int kOctaves = std::countr_zero(kLargest) - kFirstOctave;
constexpr int kClasses = kSmallClasses + kOctaves * kStepsPerOctave;
// What the pool keeps at most: enough for the samples queued ahead of a pull to come round
// again, little against the queues' own budget (their bytes are counted; small blocks are not).
constexpr size_t kMaxPooledBytes = size_t{4} << 20;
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

bool Pooled(size_t bytes) { return bytes > 0 && bytes <= kLargest; }

uint8_t* Allocate(size_t bytes) {
  const size_t rounded = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
  return static_cast<uint8_t*>(std::aligned_alloc(kBlockAlignment, rounded ? rounded : kBlockAlignment));
}

class BlockPool {
 public:
  bool Take(int sizeClass, size_t capacity, uint8_t*& data) {
    Class& c = m_classes[sizeClass];
    std::unique_lock lock(c.lock, std::defer_lock);
    Enter(lock);
    if (c.free.empty()) return false;
    data = c.free.back();
    c.free.pop_back();
    if (sizeClass >= kSmallClasses) m_pooledBytes.fetch_sub(capacity, std::memory_order_relaxed);
    return true;
  }

  bool Keep(int sizeClass, size_t capacity, uint8_t* data) {
    const bool large = sizeClass >= kSmallClasses;
    if (large && m_pooledBytes.load(std::memory_order_relaxed) + capacity > kMaxPooledBytes) return false;
    Class& c = m_classes[sizeClass];
    const size_t most = large ? kMaxLargeBlocksPerClass : kMaxSmallBlocksPerClass;
    std::unique_lock lock(c.lock, std::defer_lock);
    Enter(lock);
    if (c.free.size() >= most) return false;
    if (c.free.capacity() == 0) c.free.reserve(most);  // then pushes never allocate
    c.free.push_back(data);
    if (large) m_pooledBytes.fetch_add(capacity, std::memory_order_relaxed);
    return true;
  }

 private:
  // Each lock guards a few instructions: a thread that finds it taken spins briefly instead of
  // sleeping at once.
  static void Enter(std::unique_lock<std::mutex>& lock) {
    for (int spin = 0; spin < 200; ++spin) {
      if (lock.try_lock()) return;
      YieldProcessor();
    }
    lock.lock();
  }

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

}  // namespace

Block AcquireBlock(size_t bytes) {
  Block block;
  if (!Pooled(bytes)) {
    block.data = Allocate(bytes);
    block.capacity = bytes;
    return block;
  }
  const int sizeClass = ClassOf(bytes, block.capacity);
  if (!ThePool().Take(sizeClass, block.capacity, block.data)) block.data = Allocate(block.capacity);
  return block;
}

void ReleaseBlock(Block block) {
  if (!block.data) return;
  if (Pooled(block.capacity)) {
    size_t capacity = 0;
    const int sizeClass = ClassOf(block.capacity, capacity);
    if (capacity == block.capacity && ThePool().Keep(sizeClass, capacity, block.data)) return;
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
