/*
 * Flattens a Media Foundation sample into a record: optional attributes first, then one walk over
 * its buffers that sums their lengths and, on request, carries a CRC-32 from buffer to buffer.
 */
#include "sample_record.h"

#include "crc32.h"
#include "platform/com_ptr.h"

namespace mkvtool {

HRESULT ReadSample(IMFSample* sample, SampleRecord& record, bool checksum) {
  LONGLONG value = 0;
  // A missing time or duration is no error: the field keeps what the caller passed in, so a reused
  // record must be reset first.
  if (SUCCEEDED(sample->GetSampleTime(&value))) record.time = value;
  if (SUCCEEDED(sample->GetSampleDuration(&value))) record.duration = value;
  UINT32 flag = 0;
  record.key = SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &flag)) && flag != 0;
  flag = 0;
  record.discontinuity = SUCCEEDED(sample->GetUINT32(MFSampleExtension_Discontinuity, &flag)) && flag != 0;

  DWORD buffers = 0;
  HRESULT hr = sample->GetBufferCount(&buffers);
  if (FAILED(hr)) return hr;
  record.size = 0;
  record.crc32 = 0;
  for (DWORD i = 0; i < buffers; ++i) {
    platform::ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(hr = sample->GetBufferByIndex(i, &buffer))) return hr;
    DWORD length = 0;
    // The length alone can be had without locking the buffer.
    if (!checksum) {
      if (FAILED(hr = buffer->GetCurrentLength(&length))) return hr;
      record.size += length;
      continue;
    }
    BYTE* data = nullptr;
    if (FAILED(hr = buffer->Lock(&data, nullptr, &length))) return hr;
    // Passing the previous result back in makes the CRC span buffer boundaries.
    if (data && length) record.crc32 = Crc32({data, length}, record.crc32);
    record.size += length;
    buffer->Unlock();
  }
  return S_OK;
}

}  // namespace mkvtool
