/*
 * Wraps a byte stream so that reads, seeks and length queries fail or run short as a plan
 * dictates, and makes sample and buffer allocations fail by the same plan. A FaultPlan, drawn from
 * a seed or taken from bytes, goes into a FaultDice, which keeps its counters and random engine
 * behind one mutex. The stream and the allocation filter can share one dice object, so their rolls
 * come from a single random sequence and add to one fault count. BeginRead does its read on the
 * spot and hands the byte count to EndRead inside the async result.
 */
#include "support/faulty_byte_stream.h"

#include <cstdio>
#include <new>

namespace test_support {
namespace {

// The failures a byte stream reports: a device error, a generic one, no memory.
constexpr HRESULT kReadFailures[] = {HRESULT_FROM_WIN32(ERROR_READ_FAULT), E_FAIL, E_OUTOFMEMORY};

// Takes values from the front of a byte span; zeros once it is used up.
class ByteTaker {
 public:
  explicit ByteTaker(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  std::span<const uint8_t> rest() const { return m_bytes; }
  uint64_t Take(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      // The first byte taken becomes the most significant: 0x01 0x02 with count 2 gives 0x0102.
      // Used-up input still shifts, so a lone 0x01 gives 0x0100.
      value = value << 8 | (m_bytes.empty() ? 0 : m_bytes.front());
      if (!m_bytes.empty()) m_bytes = m_bytes.subspan(1);
    }
    return value;
  }

 private:
  std::span<const uint8_t> m_bytes;
};

// The read's outcome, handed from BeginRead to EndRead as the async result's object.
class ReadOutcome final : public IUnknown {
 public:
  explicit ReadOutcome(ULONG read) : bytesRead(read) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  const ULONG bytesRead;

 private:
  ~ReadOutcome() = default;
  LONG m_cRef = 1;
};

}  // namespace

// ---- The plan ----------------------------------------------------------------------------------

FaultPlan FaultPlan::Draw(uint64_t seed, uint64_t length) {
  // FaultDice seeds its own engine with the plain seed; the different value here keeps the plan's
  // draws and the later rolls from being the same sequence. Which plan a seed gives depends on the
  // order and number of the draws below, so adding one changes the plans of existing seeds.
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 1);
  auto below = [&](uint64_t n) { return n ? random() % n : 0; };
  FaultPlan plan;
  plan.seed = seed;
  // Each kind of fault in about half the runs, so that runs meet them alone and together.
  if (below(2)) plan.failPerMille = 1 + static_cast<unsigned>(below(30));
  if (below(2)) plan.shortReadPerMille = 1 + static_cast<unsigned>(below(500));
  if (below(3) == 0 && length) {
    // The range starts inside the file, but its 1 to 4096 bytes may run past the end.
    plan.badFrom = below(length);
    plan.badLength = 1 + below(4096);
  }
  if (below(3) == 0) plan.goneAfterCalls = below(2000);
  if (below(2)) plan.allocFailPerMille = 1 + static_cast<unsigned>(below(50));
  if (below(4) == 0) plan.allocGoneAfter = below(300);
  return plan;
}

// A field's bytes are present only if its bit in the kinds byte is set, so later fields move up
// when one is absent. For example 00 00 00 07 02 01 F4 gives seed 7 and, by bit 2, a short read
// chance of 0x01F4 = 500 per mille. Empty input gives seed 0 and no faults.
FaultPlan FaultPlan::FromBytes(std::span<const uint8_t> bytes, uint64_t length, std::span<const uint8_t>* rest) {
  ByteTaker in(bytes);
  FaultPlan plan;
  plan.seed = in.Take(4);
  const uint64_t kinds = in.Take(1);
  plan.failPerMille = kinds & 1 ? static_cast<unsigned>(in.Take(1) % 100) : 0;
  plan.shortReadPerMille = kinds & 2 ? static_cast<unsigned>(in.Take(2) % 1001) : 0;
  // With a length of 0 the range's six bytes are not consumed even if the bit is set; the modulo
  // needs a nonzero length.
  if (kinds & 4 && length) {
    plan.badFrom = in.Take(4) % length;
    plan.badLength = 1 + in.Take(2);
  }
  if (kinds & 8) plan.goneAfterCalls = in.Take(2);
  plan.allocFailPerMille = kinds & 16 ? static_cast<unsigned>(in.Take(1) % 200) : 0;
  if (kinds & 32) plan.allocGoneAfter = in.Take(2);
  if (rest) *rest = kinds & 64 ? in.rest() : std::span<const uint8_t>{};
  return plan;
}

std::string FaultPlan::Describe() const {
  char text[256];
  // Limits left at UINT64_MAX, meaning never, are printed as -1.
  std::snprintf(text, sizeof text,
                "seed %llu: calls fail %u/1000, short reads %u/1000, bad bytes %lld+%llu, gone after %lld calls, "
                "allocations fail %u/1000, gone after %lld",
                static_cast<unsigned long long>(seed), failPerMille, shortReadPerMille,
                badFrom == UINT64_MAX ? -1LL : static_cast<long long>(badFrom),
                static_cast<unsigned long long>(badLength),
                goneAfterCalls == UINT64_MAX ? -1LL : static_cast<long long>(goneAfterCalls), allocFailPerMille,
                allocGoneAfter == UINT64_MAX ? -1LL : static_cast<long long>(allocGoneAfter));
  return text;
}

// ---- The dice ----------------------------------------------------------------------------------

bool FaultDice::Roll(unsigned perMille) { return perMille && m_random() % 1000 < perMille; }

bool FaultDice::CallFails() {
  std::lock_guard guard(m_lock);
  // Failing calls are counted too. A goneAfterCalls of 3 lets the calls numbered 0, 1 and 2 reach
  // the roll and fails the fourth and all later ones, without using up a random number.
  const bool fails = m_calls++ >= m_plan.goneAfterCalls || Roll(m_plan.failPerMille);
  m_faults += fails;
  return fails;
}

ULONG FaultDice::ReadLength(uint64_t position, ULONG wanted) {
  std::lock_guard guard(m_lock);
  const uint64_t end = position + wanted;
  // Overlap of two half-open ranges. With bad bytes [100, 110), 10 bytes read at 90 end at 100 and
  // miss them, while 11 bytes touch them and fail.
  const bool bad = m_plan.badLength && position < m_plan.badFrom + m_plan.badLength && end > m_plan.badFrom;
  if (m_calls++ >= m_plan.goneAfterCalls || bad || Roll(m_plan.failPerMille)) {
    ++m_faults;
    return 0;
  }
  // A one-byte read cannot be shortened, because 0 would mean failure. For wanted 4 the result is
  // 1 to 3.
  if (wanted > 1 && Roll(m_plan.shortReadPerMille)) {
    ++m_faults;
    return 1 + static_cast<ULONG>(m_random() % (wanted - 1));
  }
  return wanted;
}

bool FaultDice::AllocationFails() {
  std::lock_guard guard(m_lock);
  // Allocations have their own counter, so stream calls do not bring allocGoneAfter closer.
  const bool fails = m_allocations++ >= m_plan.allocGoneAfter || Roll(m_plan.allocFailPerMille);
  m_faults += fails;
  return fails;
}

HRESULT FaultDice::ReadFailure(uint64_t position) const {
  // Chosen by position and not by a roll, so the random sequence stays untouched and no lock is
  // needed: the plan is const. Position 4 gives 4 % 3 = 1, E_FAIL.
  return FAILED(m_plan.readFailure) ? m_plan.readFailure : kReadFailures[position % std::size(kReadFailures)];
}

uint64_t FaultDice::faults() const {
  std::lock_guard guard(m_lock);
  return m_faults;
}

// ---- The byte stream ---------------------------------------------------------------------------

platform::ComPtr<IMFByteStream> FaultyByteStream::Create(IMFByteStream* inner, std::shared_ptr<FaultDice> dice) {
  platform::ComPtr<IMFByteStream> stream;
  // The object is born with a reference count of 1, which Attach takes over without adding
  // another. A null inner stream gives a null result.
  if (inner) stream.Attach(new FaultyByteStream(inner, std::move(dice)));
  return stream;
}

STDMETHODIMP FaultyByteStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = riid == IID_IUnknown || riid == IID_IMFByteStream ? static_cast<IMFByteStream*>(this) : nullptr;
  if (!*ppv) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
STDMETHODIMP_(ULONG) FaultyByteStream::AddRef() { return InterlockedIncrement(&m_cRef); }
STDMETHODIMP_(ULONG) FaultyByteStream::Release() {
  const LONG n = InterlockedDecrement(&m_cRef);
  if (n == 0) delete this;
  return n;
}

// Capabilities, current position and end of stream are passed through without a roll and do not
// count towards goneAfterCalls.
STDMETHODIMP FaultyByteStream::GetCapabilities(DWORD* capabilities) { return m_inner->GetCapabilities(capabilities); }

STDMETHODIMP FaultyByteStream::GetLength(QWORD* length) {
  if (m_dice->CallFails()) return kReadFailures[0];
  return m_inner->GetLength(length);
}

STDMETHODIMP FaultyByteStream::GetCurrentPosition(QWORD* position) { return m_inner->GetCurrentPosition(position); }

STDMETHODIMP FaultyByteStream::SetCurrentPosition(QWORD position) {
  if (m_dice->CallFails()) return kReadFailures[1];
  return m_inner->SetCurrentPosition(position);
}

STDMETHODIMP FaultyByteStream::IsEndOfStream(BOOL* end) { return m_inner->IsEndOfStream(end); }

STDMETHODIMP FaultyByteStream::Read(BYTE* buffer, ULONG wanted, ULONG* read) {
  if (!read) return E_POINTER;
  *read = 0;
  QWORD position = 0;
  HRESULT hr = m_inner->GetCurrentPosition(&position);
  if (FAILED(hr)) return hr;
  // A request for 0 bytes skips the dice, so that a length of 0 on the next line can only mean an
  // injected failure. In that case the inner stream is not read and its position stays where it
  // was.
  const ULONG length = wanted ? m_dice->ReadLength(position, wanted) : 0;
  if (wanted && length == 0) return m_dice->ReadFailure(position);
  return m_inner->Read(buffer, length, read);
}

STDMETHODIMP FaultyByteStream::BeginRead(BYTE* buffer, ULONG wanted, IMFAsyncCallback* callback, IUnknown* state) {
  if (!callback) return E_INVALIDARG;
  ULONG read = 0;
  // A failed read does not make BeginRead fail: its status travels in the result and comes out of
  // EndRead, as with a real asynchronous read.
  const HRESULT status = Read(buffer, wanted, &read);
  platform::ComPtr<IUnknown> outcome;
  outcome.Attach(new (std::nothrow) ReadOutcome(read));
  if (!outcome) return E_OUTOFMEMORY;
  platform::ComPtr<IMFAsyncResult> result;
  HRESULT hr = MFCreateAsyncResult(outcome.Get(), callback, state, &result);
  if (FAILED(hr)) return hr;
  result->SetStatus(status);
  return MFInvokeCallback(result.Get());
}

STDMETHODIMP FaultyByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  if (!result || !read) return E_INVALIDARG;
  platform::ComPtr<IUnknown> object;
  if (FAILED(result->GetObject(&object))) return E_INVALIDARG;
  // Refuses a result whose object is not one that BeginRead made.
  auto* outcome = dynamic_cast<ReadOutcome*>(object.Get());
  if (!outcome) return E_INVALIDARG;
  *read = outcome->bytesRead;
  return result->GetStatus();
}

STDMETHODIMP FaultyByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) {
  if (m_dice->CallFails()) return kReadFailures[1];
  return m_inner->Seek(origin, offset, flags, position);
}

// ---- Allocations -------------------------------------------------------------------------------

ScopedAllocationFaults::ScopedAllocationFaults(std::shared_ptr<FaultDice> dice) {
  // The lambda holds its own share of the dice, so they stay alive even if the creator lets go of
  // its pointer.
  platform::SetMfAllocationFaultFilter([dice](platform::MfAllocation) { return dice->AllocationFails(); });
}

ScopedAllocationFaults::~ScopedAllocationFaults() { platform::SetMfAllocationFaultFilter(nullptr); }

}  // namespace test_support
