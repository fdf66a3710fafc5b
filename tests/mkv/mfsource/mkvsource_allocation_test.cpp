// The media source when the demux core cannot make its input: creating the source answers
// E_OUTOFMEMORY instead of going on with a core that has none.
//
// This program replaces the non-throwing operator new, so that the next allocation of one chosen
// size fails; every other allocation goes through the ordinary operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/mfsource/mkvsource.h"
#include "support/mf_helpers.h"

namespace {

std::atomic<size_t> g_failSize{0};  // 0: no allocation fails
std::atomic<int> g_failed{0};

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  size_t wanted = size;
  if (size != 0 && g_failSize.compare_exchange_strong(wanted, 0)) {
    ++g_failed;
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

class SourceAllocationTest : public mf_test::MfTest {};

TEST_F(SourceAllocationTest, AnInputTheCoreCannotMakeIsOutOfMemory) {
  // The core alone: it stands without an input, and closes and goes without one.
  g_failSize = sizeof(CQzMkvDmxInputPin);
  g_failed = 0;
  {
    CQzMkvDmxCore core(nullptr);
    ASSERT_EQ(g_failed, 1);
    EXPECT_EQ(core.GetInputPin(), nullptr);
    EXPECT_EQ(core.Root(), nullptr);
    EXPECT_EQ(core.CreateOutputs(), E_UNEXPECTED);
    EXPECT_EQ(core.Close(), S_OK);
  }

  // The source: created with such a core, it reports the lack of memory and hands out nothing.
  g_failSize = sizeof(CQzMkvDmxInputPin);
  g_failed = 0;
  MKVSource* source = reinterpret_cast<MKVSource*>(1);
  EXPECT_EQ(MKVSource::CreateInstance(&source), E_OUTOFMEMORY);
  EXPECT_EQ(g_failed, 1);
  EXPECT_EQ(source, nullptr);

  // With memory, the same call succeeds.
  ASSERT_EQ(MKVSource::CreateInstance(&source), S_OK);
  ASSERT_NE(source, nullptr);
  source->Shutdown();
  source->Release();
}

}  // namespace
