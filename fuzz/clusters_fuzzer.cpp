// Clusters and blocks from arbitrary bytes: the input is the body of a Segment behind fixed,
// sound headers (two tracks), and every track is walked to its end as an output walks it, with
// the times of every block. Any crash, hang, overflow or read outside the data is a finding.
#include <cstring>

#include "mkv/demux/mkvreadingstate.h"
#include "support/ebml_builder.h"

namespace {

class BytesReader final : public IAsyncReader {
 public:
  BytesReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0) return E_INVALIDARG;
    const size_t begin = static_cast<size_t>(position) < m_size ? static_cast<size_t>(position) : m_size;
    size_t count = static_cast<size_t>(length);
    if (count > m_size - begin) count = m_size - begin;
    if (count) std::memcpy(buffer, m_data + begin, count);
    return count == static_cast<size_t>(length) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = static_cast<LONGLONG>(m_size);
    if (available) *available = static_cast<LONGLONG>(m_size);
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

const ebml_test::Bytes& Prefix() {
  using namespace ebml_test;
  // A Segment of unknown size, so the fuzzed body is its payload whatever its length.
  static const Bytes prefix = [] {
    Bytes segment = Segment({Info(1000000), Tracks({VideoTrack(1, "V_VP8", 320, 240), AudioTrack(2, "A_VORBIS", 48000, 2)})},
                            true);
    return Cat({EbmlHeader(), segment});
  }();
  return prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ebml_test::Bytes file = Prefix();
  file.insert(file.end(), data, data + size);
  BytesReader reader(file.data(), file.size());
  CMkvFileRoot root(&reader, true);
  if (FAILED(root.Open())) return 0;
  for (uint64_t track : {1, 2}) {
    CMkvReadingState state;
    if (FAILED(state.Init(&root, track, nullptr))) continue;
    for (int blocks = 0; blocks < 10000 && state.FillQueue() > 0; ++blocks) {
      std::unique_ptr<CMkvBlock> rec = state.TakeBlock();
      const CMkvBlockTimes times = state.TimesOf(*rec);
      const LONGLONG duration = FrameDuration(times.start, times.end, rec->frames.size());
      size_t i = 0;
      for (const CMkvByteArray& frame : rec->frames) {
        (void)FrameTime(times.start, duration, i++);
        if (frame.size()) (void)frame.data()[frame.size() - 1];
      }
    }
  }
  return 0;
}
