// Memory buffers and samples: lengths, times, attributes and buffers. Built natively and for
// Windows (run under Wine).
#include <cstring>
#include <iterator>
#include <vector>

#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// Checks memory buffers alone and then as parts of a sample. BufferWith makes a buffer whose
// maximum and current lengths both equal the text without its terminator, and Contents reads back
// just the current length. The sample test uses this pair to follow the bytes through adding,
// joining and removing. Memory is touched only between Lock and Unlock, and the current length is
// set as a separate step.
ComPtr<IMFMediaBuffer> BufferWith(const char* text) {
  DWORD n = static_cast<DWORD>(std::strlen(text));
  ComPtr<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateMemoryBuffer(n, &buffer), S_OK);
  BYTE* data = nullptr;
  // The 99 makes sure that the 0 checked below was written by Lock: a new buffer has room but no
  // valid bytes yet.
  DWORD max = 0, current = 99;
  EXPECT_EQ(buffer->Lock(&data, &max, &current), S_OK);
  EXPECT_EQ(max, n);
  EXPECT_EQ(current, 0u);
  std::memcpy(data, text, n);
  EXPECT_EQ(buffer->Unlock(), S_OK);
  // Writing through the locked pointer does not change the current length. Without this call it
  // would stay 0, and Contents and the sample's total length would see an empty buffer.
  EXPECT_EQ(buffer->SetCurrentLength(n), S_OK);
  return buffer;
}

std::string Contents(IMFMediaBuffer* buffer) {
  BYTE* data = nullptr;
  DWORD current = 0;
  EXPECT_EQ(buffer->Lock(&data, nullptr, &current), S_OK);
  // The bytes are copied out before Unlock, since the pointer is good only while the buffer is
  // locked.
  std::string text(reinterpret_cast<char*>(data), current);
  buffer->Unlock();
  return text;
}

TEST(MemoryBuffer, CurrentLengthStaysWithinTheMaximum) {
  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(MFCreateMemoryBuffer(8, &buffer), S_OK);
  DWORD length = 1;
  ASSERT_EQ(buffer->GetCurrentLength(&length), S_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer->SetCurrentLength(9), E_INVALIDARG);
  EXPECT_EQ(buffer->SetCurrentLength(8), S_OK);
  ASSERT_EQ(buffer->GetMaxLength(&length), S_OK);
  EXPECT_EQ(length, 8u);
}

// Buffers are made and let go of all the time during a pull, and their memory may be reused:
// each buffer of any size owns all of its bytes, up to its maximum, while others come and go.
TEST(MemoryBuffer, EachBufferKeepsItsBytesWhileOthersComeAndGo) {
  // Some sizes come with a neighbour one byte larger, such as 64 and 65 or 1280 and 1281: memory
  // may be handed out in bigger blocks, but the maximum must still be the exact size asked for.
  const DWORD sizes[] = {0,    1,    63,    64,    65,     1000,   1024,   1025,   1280,   1281,
                         4096, 5000, 65537, 81920, 100000, 1 << 20, 2 << 20, (2 << 20) + 1, 3 << 20};
  struct Held {
    ComPtr<IMFMediaBuffer> buffer;
    DWORD size;
    BYTE pattern;
  };
  std::vector<Held> held;
  // Three rounds make 2 * 19 buffers each, 114 in all, so the patterns run from 1 to 114 without
  // wrapping and no two buffers share one. Bytes overwritten by another buffer's fill therefore
  // show up.
  BYTE next = 1;
  auto make = [&](DWORD size) {
    // A failed ASSERT in here leaves only the lambda, not the test, and that buffer is not added
    // to held.
    Held h{nullptr, size, next++};
    ASSERT_EQ(MFCreateMemoryBuffer(size, &h.buffer), S_OK);
    BYTE* data = nullptr;
    DWORD max = 0;
    ASSERT_EQ(h.buffer->Lock(&data, &max, nullptr), S_OK);
    ASSERT_EQ(max, size);
    std::memset(data, h.pattern, size);
    h.buffer->Unlock();
    held.push_back(std::move(h));
  };
  auto intact = [](const Held& h) {
    BYTE* data = nullptr;
    EXPECT_EQ(h.buffer->Lock(&data, nullptr, nullptr), S_OK);
    bool same = true;
    // Stops at the first wrong byte; a buffer of size 0 has nothing to compare and counts as
    // intact.
    for (DWORD i = 0; i < h.size && same; ++i) same = data[i] == h.pattern;
    h.buffer->Unlock();
    return same;
  };
  for (int round = 0; round < 3; ++round) {
    for (DWORD size : sizes) make(size);
    // Let every other one go, oldest first, then make the sizes again in the other order.
    for (size_t i = 0; i < held.size(); i += 2) held[i].buffer.Reset();
    // The loop above has already released the buffers; this only drops the empty entries. The
    // first round goes from 19 to 9 here, and to 28 after the next line.
    std::erase_if(held, [](const Held& h) { return !h.buffer; });
    for (auto it = std::rbegin(sizes); it != std::rend(sizes); ++it) make(*it);
    for (const Held& h : held) EXPECT_TRUE(intact(h)) << "a buffer of " << h.size << " bytes, round " << round;
  }
}

TEST(Sample, TimesAttributesAndBuffers) {
  ComPtr<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(&sample), S_OK);
  LONGLONG time = 0;
  EXPECT_EQ(sample->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
  EXPECT_EQ(sample->GetSampleDuration(&time), MF_E_NO_SAMPLE_DURATION);
  // Times are signed and in units of 100 ns, so a sample may start before zero, here at -40 ms.
  ASSERT_EQ(sample->SetSampleTime(-400000), S_OK);
  ASSERT_EQ(sample->SetSampleDuration(333667), S_OK);
  ASSERT_EQ(sample->GetSampleTime(&time), S_OK);
  EXPECT_EQ(time, -400000);
  ASSERT_EQ(sample->GetSampleDuration(&time), S_OK);
  EXPECT_EQ(time, 333667);

  ComPtr<Token> token = Token::Create();
  ASSERT_EQ(sample->SetUINT32(MFSampleExtension_CleanPoint, 1), S_OK);
  ASSERT_EQ(sample->SetUINT32(MFSampleExtension_Discontinuity, 1), S_OK);
  ASSERT_EQ(sample->SetUnknown(MFSampleExtension_Token, token.Get()), S_OK);
  UINT32 flag = 0;
  ASSERT_EQ(sample->GetUINT32(MFSampleExtension_CleanPoint, &flag), S_OK);
  EXPECT_EQ(flag, 1u);
  ComPtr<IUnknown> back;
  ASSERT_EQ(sample->GetUnknown(MFSampleExtension_Token, IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.Get(), static_cast<IUnknown*>(token.Get()));

  ComPtr<IMFMediaBuffer> head = BufferWith("head"), tail = BufferWith("-tail");
  ASSERT_EQ(sample->AddBuffer(head.Get()), S_OK);
  ASSERT_EQ(sample->AddBuffer(tail.Get()), S_OK);
  DWORD count = 0, total = 0;
  ASSERT_EQ(sample->GetBufferCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(sample->GetTotalLength(&total), S_OK);
  // 4 bytes of head and 5 of -tail.
  EXPECT_EQ(total, 9u);
  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
  EXPECT_EQ(buffer.Get(), head.Get()) << "buffers are held, not copied";
  EXPECT_EQ(sample->GetBufferByIndex(2, &buffer), E_INVALIDARG);

  // One byte less than the 9 that the sample holds.
  ComPtr<IMFMediaBuffer> small;
  ASSERT_EQ(MFCreateMemoryBuffer(8, &small), S_OK);
  EXPECT_EQ(sample->CopyToBuffer(small.Get()), MF_E_BUFFERTOOSMALL);

  ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
  EXPECT_EQ(Contents(buffer.Get()), "head-tail");
  ASSERT_EQ(sample->GetBufferCount(&count), S_OK);
  EXPECT_EQ(count, 1u) << "the joined buffer replaces the parts";
  ASSERT_EQ(sample->RemoveAllBuffers(), S_OK);
  ASSERT_EQ(sample->GetTotalLength(&total), S_OK);
  EXPECT_EQ(total, 0u);

  // Removed by index, the others keep their order.
  ComPtr<IMFMediaBuffer> middle = BufferWith("+mid");
  // Joining copied the bytes into a new buffer, so head and tail still have their own contents and
  // can be added again.
  for (IMFMediaBuffer* part : {head.Get(), middle.Get(), tail.Get()}) ASSERT_EQ(sample->AddBuffer(part), S_OK);
  ASSERT_EQ(sample->RemoveBufferByIndex(0), S_OK);
  // Two buffers are left, at indexes 0 and 1, so 2 is just past the end.
  EXPECT_EQ(sample->RemoveBufferByIndex(2), E_INVALIDARG);
  ASSERT_EQ(sample->ConvertToContiguousBuffer(&buffer), S_OK);
  EXPECT_EQ(Contents(buffer.Get()), "+mid-tail");
  // The sample now holds the joined buffer and then head; removing index 0 moves head down to it.
  ASSERT_EQ(sample->AddBuffer(head.Get()), S_OK);
  ASSERT_EQ(sample->RemoveBufferByIndex(0), S_OK);
  ASSERT_EQ(sample->GetBufferByIndex(0, &buffer), S_OK);
  EXPECT_EQ(buffer.Get(), head.Get());
}

}  // namespace
