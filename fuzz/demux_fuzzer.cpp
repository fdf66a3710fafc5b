// The demux core over arbitrary files: the input is the body of a Segment of unknown size behind
// a sound EBML header, so it may hold any Info, Tracks, Cues and Clusters. Every output is
// delivered to its end, then the core seeks to a few positions and delivers again. Any crash,
// hang, overflow or read outside the data is a finding.
#include <cstring>
#include <memory>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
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

// Takes every sample and looks at its bytes; every stream is selected and always wants more.
class DrainingSource final : public MKVSourceDelivery {
 public:
  DrainingSource() { m_state = STATE_STARTED; }
  HRESULT DeliverSample(DWORD, IMFSample* sample) override {
    IMFMediaBuffer* buffer = nullptr;
    if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
      BYTE* data = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
        if (length) checksum += data[length - 1];
        buffer->Unlock();
      }
      buffer->Release();
    }
    return S_OK;
  }
  HRESULT EndOfStream(DWORD) override {
    ended = true;
    return S_OK;
  }
  LONG NeedsMoreSamples(DWORD) override { return 1; }
  BOOL IsStreamSelected(DWORD) override { return TRUE; }
  void ReportError(HRESULT) override {}
  bool ended = false;
  unsigned checksum = 0;
};

void DeliverEveryOutput(CQzMkvDmxCore& core, DrainingSource& source) {
  for (int i = 0; i < core.GetOutputCount(); ++i) {
    CQzMkvDmxOutputPin* output = core.GetOutput(i);
    output->RequestHeaders();
    source.ended = false;
    for (int requests = 0; !source.ended && requests < 100; ++requests)
      if (FAILED(core.ServeSampleRequest(output))) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ebml_test::Bytes file = ebml_test::Cat({ebml_test::EbmlHeader(), ebml_test::Id(0x18538067), ebml_test::UnknownSize(8)});
  file.insert(file.end(), data, data + size);
  BytesReader reader(file.data(), file.size());
  DrainingSource source;
  CQzMkvDmxCore core(&source);
  if (FAILED(core.GetInputPin()->Open(&reader))) return 0;
  DeliverEveryOutput(core, source);
  LONGLONG duration = 0;
  core.GetDuration(&duration);
  for (LONGLONG position : {duration / 3, duration, LONGLONG{-1}, duration / 2 + 1}) {
    core.SetPositions(&position);
    DeliverEveryOutput(core, source);
  }
  core.Close();
  return 0;
}
