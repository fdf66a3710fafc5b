// Faults for a media source to meet, natively: a byte stream over a real one whose calls fail or
// read short at offsets and times a seeded plan chooses, and the platform layer's sample and
// buffer allocations failing by the same plan (its allocation test hook). Whatever it meets, a
// source must end the presentation with MEError or play on.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>

#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace test_support {

// What goes wrong, and when. Chances are per thousand calls.
struct FaultPlan {
  uint64_t seed = 0;
  unsigned failPerMille = 0;       // a byte stream call fails
  unsigned shortReadPerMille = 0;  // a read delivers fewer bytes than asked, at least one
  uint64_t badFrom = UINT64_MAX;   // a read that touches [badFrom, badFrom + badLength) fails
  uint64_t badLength = 0;
  HRESULT readFailure = S_OK;  // what a failed read answers (S_OK: one of a few, by its position)
  uint64_t goneAfterCalls = UINT64_MAX;  // every byte stream call from this one on fails
  unsigned allocFailPerMille = 0;        // an MFCreateMemoryBuffer or MFCreateSample fails
  uint64_t allocGoneAfter = UINT64_MAX;  // every allocation from this one on fails

  // A plan for a file of `length` bytes: each seed draws a mix of the faults above (some seeds
  // none of one kind or another), with offsets inside the file.
  static FaultPlan Draw(uint64_t seed, uint64_t length);
  // The same from bytes (a fuzzer's): every field taken from them, bounded as Draw bounds it.
  // When the bytes say that more follows the plan (bit 64 of its kinds byte), `rest` gets the
  // bytes after it; otherwise it is left empty.
  static FaultPlan FromBytes(std::span<const uint8_t> bytes, uint64_t length,
                             std::span<const uint8_t>* rest = nullptr);
  std::string Describe() const;
};

// Rolls the plan's dice. Thread-safe: the byte stream is read and samples are made on
// work-queue threads.
class FaultDice {
 public:
  explicit FaultDice(const FaultPlan& plan) : m_plan(plan), m_random(plan.seed) {}
  const FaultPlan& plan() const { return m_plan; }

  // Whether this byte stream call fails.
  bool CallFails();
  // How many bytes of `wanted` at `position` a read delivers (0: it fails).
  ULONG ReadLength(uint64_t position, ULONG wanted);
  // What a failed read at `position` answers.
  HRESULT ReadFailure(uint64_t position) const;
  bool AllocationFails();

  uint64_t faults() const;  // how many faults were made

 private:
  bool Roll(unsigned perMille);  // under m_lock

  const FaultPlan m_plan;
  mutable std::mutex m_lock;
  std::mt19937_64 m_random;
  uint64_t m_calls = 0;
  uint64_t m_allocations = 0;
  uint64_t m_faults = 0;
};

// An IMFByteStream over `inner` with the dice's faults in its reads and positioning.
class FaultyByteStream final : public IMFByteStream {
 public:
  static platform::ComPtr<IMFByteStream> Create(IMFByteStream* inner, std::shared_ptr<FaultDice> dice);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
  STDMETHODIMP GetLength(QWORD* length) override;
  STDMETHODIMP SetLength(QWORD) override { return E_ACCESSDENIED; }
  STDMETHODIMP GetCurrentPosition(QWORD* position) override;
  STDMETHODIMP SetCurrentPosition(QWORD position) override;
  STDMETHODIMP IsEndOfStream(BOOL* end) override;
  STDMETHODIMP Read(BYTE* buffer, ULONG wanted, ULONG* read) override;
  // The read is made at once (with its faults); the callback hears of it on a work-queue thread.
  STDMETHODIMP BeginRead(BYTE* buffer, ULONG wanted, IMFAsyncCallback* callback, IUnknown* state) override;
  STDMETHODIMP EndRead(IMFAsyncResult* result, ULONG* read) override;
  STDMETHODIMP Write(const BYTE*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
  STDMETHODIMP BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override { return E_ACCESSDENIED; }
  STDMETHODIMP EndWrite(IMFAsyncResult*, ULONG*) override { return E_ACCESSDENIED; }
  STDMETHODIMP Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) override;
  STDMETHODIMP Flush() override { return m_inner->Flush(); }
  STDMETHODIMP Close() override { return m_inner->Close(); }

 private:
  FaultyByteStream(IMFByteStream* inner, std::shared_ptr<FaultDice> dice) : m_inner(inner), m_dice(std::move(dice)) {}
  ~FaultyByteStream() = default;

  LONG m_cRef = 1;
  platform::ComPtr<IMFByteStream> m_inner;
  std::shared_ptr<FaultDice> m_dice;
};

// While it lives, MFCreateMemoryBuffer and MFCreateSample fail as the dice say.
class ScopedAllocationFaults {
 public:
  explicit ScopedAllocationFaults(std::shared_ptr<FaultDice> dice);
  ~ScopedAllocationFaults();
  ScopedAllocationFaults(const ScopedAllocationFaults&) = delete;
  ScopedAllocationFaults& operator=(const ScopedAllocationFaults&) = delete;
};

}  // namespace test_support
