// ReadWindowCache: every answer is the one a plain positioned read of the source would give,
// whatever windows it holds; only the number of source accesses changes.
#include "mkv/mfsource/readwindowcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A source of `size` bytes (byte i = i * 7 + 3), which can be told to fail and can claim to have
// read more than it was asked (a faulty byte stream).
struct ScriptedSource {
  size_t size = 100;
  HRESULT failWith = S_OK;      // answered instead of reading while set
  ULONG overClaim = 0;          // added to the count read
  std::vector<std::pair<LONGLONG, size_t>> calls;

  static BYTE At(size_t i) { return static_cast<BYTE>(i * 7 + 3); }

  HRESULT operator()(LONGLONG position, std::span<BYTE> into, ULONG* read) {
    calls.push_back({position, into.size()});
    *read = 0;
    if (FAILED(failWith)) return failWith;
    size_t begin = std::min(static_cast<size_t>(position), size);
    size_t count = std::min(into.size(), size - begin);
    for (size_t i = 0; i < count; ++i) into[i] = At(begin + i);
    *read = static_cast<ULONG>(count) + overClaim;
    return S_OK;
  }
};

struct Expected {
  HRESULT hr;
  size_t delivered;  // bytes of the source written to the buffer
};

// What a plain positioned read of the source answers.
Expected Plain(const ScriptedSource& source, LONGLONG position, size_t length) {
  size_t begin = std::min(static_cast<size_t>(position), source.size);
  size_t count = std::min(length, source.size - begin);
  return {count == length ? S_OK : S_FALSE, count};
}

HRESULT ReadThrough(ReadWindowCache& cache, ScriptedSource& source, LONGLONG position, std::vector<BYTE>& out) {
  return cache.Read(position, std::span<BYTE>(out), [&](LONGLONG p, std::span<BYTE> into, ULONG* read) {
    return source(p, into, read);
  });
}

}  // namespace

// A sequence of reads over a 100-byte source through 16-byte windows, two of them: at window
// edges, straddling them, at and past the end, of nothing, and of half a window or more.
TEST(ReadWindowCache, AnswersAsPlainReadsAtEveryEdge) {
  struct Case {
    LONGLONG position;
    size_t length;
    const char* what;
  };
  const Case cases[] = {
      {0, 1, "first byte: fills a window at 0"},
      {1, 3, "inside the window"},
      {15, 1, "the window's last byte"},
      {15, 2, "straddles the window's end: refill at 15"},
      {16, 4, "inside the refilled window"},
      {0, 2, "back to the start: the first window is still held"},
      {30, 7, "beyond both: refills the older one"},
      {40, 8, "half a window: straight to the source"},
      {50, 15, "almost a window: straight to the source"},
      {90, 7, "near the end: fills what is left"},
      {96, 4, "the last bytes, from the short window"},
      {97, 7, "across the end: short (S_FALSE) with what is there"},
      {99, 1, "the last byte"},
      {100, 1, "at the end: nothing there"},
      {140, 2, "far past the end"},
      {5, 0, "a read of nothing"},
      {100, 0, "a read of nothing at the end"},
  };
  ScriptedSource source;
  ReadWindowCache cache(16, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> out(c.length, 0xEE);
    const Expected expected = Plain(source, c.position, c.length);
    EXPECT_EQ(ReadThrough(cache, source, c.position, out), expected.hr);
    for (size_t i = 0; i < c.length; ++i) {
      if (i < expected.delivered) {
        ASSERT_EQ(out[i], ScriptedSource::At(c.position + i)) << "byte " << i;
      } else {
        ASSERT_EQ(out[i], 0xEE) << "byte " << i << " beyond the data was written";
      }
    }
  }
}

// The cursor's pattern: one-byte reads walking forward are served by one access per window.
TEST(ReadWindowCache, OneAccessPerWindowForByteByByteReads) {
  ScriptedSource source;
  ReadWindowCache cache(16, 2);
  std::vector<BYTE> one(1);
  for (LONGLONG p = 0; p < 64; ++p) ASSERT_EQ(ReadThrough(cache, source, p, one), S_OK);
  EXPECT_EQ(source.calls.size(), 4u);
  EXPECT_EQ(cache.counters().fills, 4u);
  EXPECT_EQ(cache.counters().served, 60u);

  // Two cursors taking turns keep a window each.
  source.calls.clear();
  for (LONGLONG p = 0; p < 8; ++p) {
    ASSERT_EQ(ReadThrough(cache, source, 70 + p, one), S_OK);
    ASSERT_EQ(ReadThrough(cache, source, 20 + p, one), S_OK);
  }
  EXPECT_EQ(source.calls.size(), 2u);
}

// A source failure reaches the caller unchanged, and leaves no window behind: once the source
// reads again, so does the cache.
TEST(ReadWindowCache, FailuresPassThroughAndAreNotCached) {
  ScriptedSource source;
  ReadWindowCache cache(16, 2);
  std::vector<BYTE> out(4, 0xEE);
  source.failWith = E_ACCESSDENIED;
  EXPECT_EQ(ReadThrough(cache, source, 8, out), E_ACCESSDENIED);
  EXPECT_EQ(source.calls.size(), 2u) << "a failed refill is followed by the read as it stands";
  std::vector<BYTE> big(10);
  EXPECT_EQ(ReadThrough(cache, source, 40, big), E_ACCESSDENIED);  // straight to the source
  source.failWith = S_OK;
  EXPECT_EQ(ReadThrough(cache, source, 8, out), S_OK);
  EXPECT_EQ(out[0], ScriptedSource::At(8));
}

// The source fails only for the window's larger read: the read itself still succeeds.
TEST(ReadWindowCache, ARefillThatFailsFallsBackToTheReadItself) {
  ScriptedSource source;
  ReadWindowCache cache(16, 2);
  std::vector<BYTE> out(2);
  HRESULT hr = cache.Read(10, std::span<BYTE>(out), [&](LONGLONG p, std::span<BYTE> into, ULONG* read) {
    if (into.size() > 2) {
      *read = 0;
      return E_FAIL;
    }
    return source(p, into, read);
  });
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(out[1], ScriptedSource::At(11));
  // Nothing was cached by the failed refill.
  source.calls.clear();
  EXPECT_EQ(ReadThrough(cache, source, 10, out), S_OK);
  EXPECT_EQ(source.calls.size(), 1u);
}

// A source that claims more bytes than it was asked for never makes a window hand out bytes it
// does not hold.
TEST(ReadWindowCache, ASourceClaimingMoreNeverWidensAWindow) {
  ScriptedSource source;
  source.overClaim = 1000;
  ReadWindowCache cache(16, 1);
  std::vector<BYTE> out(4);
  EXPECT_EQ(ReadThrough(cache, source, 0, out), S_OK);
  source.calls.clear();
  EXPECT_EQ(ReadThrough(cache, source, 14, out), S_OK);  // beyond the 16 bytes held: asked again
  EXPECT_EQ(source.calls.size(), 1u);
  EXPECT_EQ(out[3], ScriptedSource::At(17));
}

// Without windows (size or count 0) and after Invalidate, every read goes to the source.
TEST(ReadWindowCache, OffAndInvalidatedReadTheSource) {
  ScriptedSource source;
  std::vector<BYTE> one(1);
  for (ReadWindowCache* cache : {new ReadWindowCache(0, 4), new ReadWindowCache(16, 0)}) {
    source.calls.clear();
    for (LONGLONG p = 0; p < 5; ++p) EXPECT_EQ(ReadThrough(*cache, source, p, one), S_OK);
    EXPECT_EQ(source.calls.size(), 5u);
    delete cache;
  }
  ReadWindowCache cache(16, 2);
  EXPECT_EQ(ReadThrough(cache, source, 0, one), S_OK);
  source.size = 0;  // the data went away (a flushed stream)
  cache.Invalidate();
  EXPECT_EQ(ReadThrough(cache, source, 0, one), S_FALSE);
}

// Fills: only the first part of a window away from every window held (the cluster index, cues),
// growing fourfold up to a whole window where reading goes on from the very end of a window, and
// a whole window from a window's end where reading steps over what lies between (the outputs
// walking the clusters), unless reading is said to be sparse (a repositioning's walk of headers
// over seconds of clusters): then each step fills a first part. The answers stay those of plain reads.
TEST(ReadWindowCache, FillsInFullOnlyWhereReadingGoesOn) {
  using Calls = std::vector<std::pair<LONGLONG, size_t>>;
  struct Case {
    bool sparse;
    Calls expected;
  };
  const Case cases[] = {
      {false,
       {
           {0, 64},        // nothing held: the first part
           {64, 256},      // straddles that window's end: its first 4 bytes from there, 4 times as much after
           {100000, 64},   // far from both
           {100064, 1024}, // steps past the 64 bytes held there: a whole window from their end, the bytes between too
       }},                 // (and the header at 100400 lies in it)
      {true, {{0, 64}, {64, 256}, {100000, 64}, {100200, 64}, {100400, 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sparse ? "sparse" : "reading goes on");
    ScriptedSource source;
    source.size = 200000;
    ReadWindowCache cache(1024, 3, 64);
    cache.SetSparse(c.sparse);
    std::vector<BYTE> header(8);
    for (LONGLONG position : {0, 60, 100000, 100200, 100400}) {
      ASSERT_EQ(ReadThrough(cache, source, position, header), S_OK);
      for (size_t i = 0; i < header.size(); ++i) ASSERT_EQ(header[i], ScriptedSource::At(position + i));
    }
    EXPECT_EQ(source.calls, c.expected);
  }
  // A frame-sized read (half the first part or more) that no window holds goes straight through.
  ScriptedSource source;
  source.size = 200000;
  ReadWindowCache cache(1024, 2, 64);
  std::vector<BYTE> frame(40);
  ASSERT_EQ(ReadThrough(cache, source, 150000, frame), S_OK);
  EXPECT_EQ(source.calls, (Calls{{150000, 40}}));
}

// The pull's pattern, a header then a frame of another size, on and on: the source is read front
// to back, each byte once, in whole windows after the first steps; and a window filled ahead (a
// walk looking for a sparse track's next block) outlives the windows behind the reads, which are
// done with.
TEST(ReadWindowCache, AForwardPullReadsEachByteOnceAndKeepsWhatLiesAhead) {
  ScriptedSource source;
  source.size = 20000;
  ReadWindowCache cache(1024, 4, 64);
  std::vector<BYTE> header(8);
  LONGLONG position = 0;
  for (size_t frame = 100; position + 8 + frame <= 20000; frame = frame * 7 % 500 + 1) {
    ASSERT_EQ(ReadThrough(cache, source, position, header), S_OK);
    std::vector<BYTE> payload(frame);
    ASSERT_EQ(ReadThrough(cache, source, position + 8, payload), S_OK);
    for (size_t i = 0; i < frame; i += 37) ASSERT_EQ(payload[i], ScriptedSource::At(position + 8 + i));
    position += 8 + static_cast<LONGLONG>(frame);
  }
  ASSERT_GT(source.calls.size(), 2u);
  EXPECT_EQ(source.calls[0], (std::pair<LONGLONG, size_t>{0, 64}));
  for (size_t i = 1; i < source.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(source.calls[i].first, source.calls[i - 1].first + static_cast<LONGLONG>(source.calls[i - 1].second));
    if (i + 1 < source.calls.size()) {
      EXPECT_EQ(source.calls[i].second, i == 1 ? 256u : 1024u);
    }
  }

  ReadWindowCache ahead(1024, 3, 1024);
  std::vector<BYTE> one(1);
  source.calls.clear();
  for (LONGLONG p : {0, 4000, 1024, 0, 2048, 4000}) ASSERT_EQ(ReadThrough(ahead, source, p, one), S_OK);
  // The read at 2048 refilled the window at 0 (behind it, though just used), not the one at 4000.
  EXPECT_EQ(source.calls, (std::vector<std::pair<LONGLONG, size_t>>{{0, 1024}, {4000, 1024}, {1024, 1024}, {2048, 1024}}));
}

// Seeded random reads (walks forward byte by byte, jumps, frames, reads across the end) through
// several cache shapes: every answer equals a plain read's.
TEST(ReadWindowCache, RandomReadsAnswerAsPlainReads) {
  struct Shape {
    ULONG window;
    size_t count;
    ULONG firstFill;
  };
  for (const Shape shape : {Shape{16, 2, 0}, Shape{1024, 4, 64}, Shape{4096, 3, 256}, Shape{64, 1, 8}}) {
    SCOPED_TRACE(shape.window);
    ScriptedSource source;
    source.size = 20000;
    ReadWindowCache cache(shape.window, shape.count, shape.firstFill);
    std::mt19937 random(shape.window);
    LONGLONG position = 0;
    for (int i = 0; i < 4000; ++i) {
      if (i % 500 == 0) cache.SetSparse(i % 1000 == 0);  // a repositioning now and then
      const unsigned kind = random() % 8;
      if (kind == 0) position = random() % 21000;            // a jump, sometimes past the end
      const size_t length = kind == 1 ? random() % 3000 : 1 + random() % 4;  // a frame, or header bytes
      std::vector<BYTE> out(length, 0xEE);
      const Expected expected = Plain(source, position, length);
      ASSERT_EQ(ReadThrough(cache, source, position, out), expected.hr) << "read " << i << " at " << position;
      for (size_t b = 0; b < length; ++b)
        ASSERT_EQ(out[b], b < expected.delivered ? ScriptedSource::At(position + b) : 0xEE) << "read " << i;
      position += static_cast<LONGLONG>(length);
    }
  }
}
