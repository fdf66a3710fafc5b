#include "mkv/ebml/mkvchapters.h"

#include <atomic>
#include <cstdint>

namespace {

// A small generator for the random ChapterUID default; it only has to differ between atoms,
// so a shared linear congruential sequence seeded from the clock does.
uint64_t NextRandom() {
  static std::atomic<uint64_t> state{GetTickCount64() * 6364136223846793005ull + 1442695040888963407ull};
  uint64_t x = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

CMkvChapterAtom::CMkvChapterAtom() { ChapterUID.SetDefault(NextRandom() % 32768); }
