// Media Foundation interfaces for non-Windows hosts: the platform's interface ids and methods in
// their documented vtable order.
#pragma once

#include "platform/posix/mf_types.h"

// With these names declared first, the definitions below can use each other in pointer parameters
// whatever order they stand in.
struct IMFAsyncResult;
struct IMFAsyncCallback;
struct IMFMediaEvent;
struct IMFMediaType;
struct IMFMediaTypeHandler;
struct IMFStreamDescriptor;
struct IMFPresentationDescriptor;
struct IMFMediaBuffer;
struct IMFMediaSource;

// These ids are what QueryInterface compares. A class that implements a derived interface must
// also answer the ids of its bases: a media type answers IID_IMFMediaType, IID_IMFAttributes and
// IID_IUnknown.
DEFINE_GUID(IID_IMFAttributes, 0x2cd2d921, 0xc447, 0x44a7, 0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3);
DEFINE_GUID(IID_IMFAsyncResult, 0xac6b7889, 0x0740, 0x4d51, 0x86, 0x19, 0x90, 0x59, 0x94, 0xa5, 0x5c, 0xc6);
DEFINE_GUID(IID_IMFAsyncCallback, 0xa27003cf, 0x2354, 0x4f2a, 0x8d, 0x6a, 0xab, 0x7c, 0xff, 0x15, 0x43, 0x7e);
DEFINE_GUID(IID_IMFMediaEvent, 0xdf598932, 0xf10c, 0x4e39, 0xbb, 0xa2, 0xc3, 0x08, 0xf1, 0x01, 0xda, 0xa3);
DEFINE_GUID(IID_IMFMediaEventGenerator, 0x2cd0bd52, 0xbcd5, 0x4b89, 0xb6, 0x2c, 0xea, 0xdc, 0x0c, 0x03, 0x1e, 0x7d);
DEFINE_GUID(IID_IMFMediaEventQueue, 0x36f846fc, 0x2256, 0x48b6, 0xb5, 0x8e, 0xe2, 0xb6, 0x38, 0x31, 0x65, 0x81);
DEFINE_GUID(IID_IMFMediaType, 0x44ae0fa8, 0xea31, 0x4109, 0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55);
DEFINE_GUID(IID_IMFMediaTypeHandler, 0xe93dcf6c, 0x4b07, 0x4e1e, 0x81, 0x23, 0xaa, 0x16, 0xed, 0x6e, 0xad, 0xf5);
DEFINE_GUID(IID_IMFStreamDescriptor, 0x56c03d9c, 0x9dbb, 0x45f5, 0xab, 0x4b, 0xd8, 0x0f, 0x47, 0xc0, 0x59, 0x38);
DEFINE_GUID(IID_IMFPresentationDescriptor, 0x03cb2711, 0x24d7, 0x4db6, 0xa1, 0x7f, 0xf3, 0xa7, 0xa4, 0x79, 0xa5,
            0x36);
DEFINE_GUID(IID_IMFMediaBuffer, 0x045fa593, 0x8799, 0x42b8, 0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07);
DEFINE_GUID(IID_IMFSample, 0xc40a00f2, 0xb93a, 0x4d80, 0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4);
DEFINE_GUID(IID_IMFByteStream, 0xad4c1b00, 0x4bf7, 0x422f, 0x91, 0x75, 0x75, 0x66, 0x93, 0xd9, 0x13, 0x0d);
DEFINE_GUID(IID_IMFMediaSource, 0x279a808d, 0xaec7, 0x40c8, 0x9c, 0x6b, 0xa6, 0xb4, 0x92, 0xc7, 0x8a, 0x66);
DEFINE_GUID(IID_IMFMediaStream, 0xd182108f, 0x4ec6, 0x443f, 0xaa, 0x42, 0xa7, 0x11, 0x06, 0xec, 0x82, 0x5f);
DEFINE_GUID(IID_IMFRateSupport, 0x0a9ccdbc, 0xd797, 0x4563, 0x96, 0x67, 0x94, 0xec, 0x5d, 0x79, 0x29, 0x2d);
DEFINE_GUID(IID_IMFRateControl, 0x88ddcd21, 0x03c3, 0x4275, 0x91, 0xed, 0x55, 0xee, 0x39, 0x29, 0x32, 0x8f);
DEFINE_GUID(IID_IMFGetService, 0xfa993888, 0x4383, 0x415a, 0xa9, 0x30, 0xdd, 0x47, 0x2a, 0x8c, 0xf6, 0xf7);
DEFINE_GUID(IID_IMFByteStreamHandler, 0xbb420aa4, 0x765b, 0x4a1f, 0x91, 0xfe, 0xd6, 0xa8, 0xa1, 0x43, 0x92, 0x4c);

// A key/value store; media types, events, samples, descriptors and byte streams extend it.
struct IMFAttributes : public IUnknown {
  // The value is a copy owned by the caller, who clears it with PropVariantClear; it may hold a
  // string, a blob or an interface reference.
  virtual HRESULT STDMETHODCALLTYPE GetItem(REFGUID guidKey, PROPVARIANT* pValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID guidKey, MF_ATTRIBUTE_TYPE* pType) = 0;
  // A mismatch is reported through pbResult, not through the return code, so both have to be
  // checked.
  virtual HRESULT STDMETHODCALLTYPE CompareItem(REFGUID guidKey, REFPROPVARIANT Value, BOOL* pbResult) = 0;
  // MatchType decides whose items count, for example only those of this object or only those
  // present in both. The result can therefore change when the two stores are swapped.
  virtual HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* pTheirs, MF_ATTRIBUTES_MATCH_TYPE MatchType,
                                            BOOL* pbResult) = 0;
  // The typed getters don't convert: asking for a UINT32 where a UINT64 is stored fails, as does a
  // missing key. Callers that have a default must supply it themselves on failure.
  virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID guidKey, UINT32* punValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID guidKey, UINT64* punValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID guidKey, double* pfValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID guidKey, GUID* pguidValue) = 0;
  // The length excludes the terminator, while cchBufSize of GetString includes it: for "abc" this
  // gives 3 and the buffer needs 4 characters.
  virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID guidKey, UINT32* pcchLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID guidKey, LPWSTR pwszValue, UINT32 cchBufSize,
                                              UINT32* pcchLength) = 0;
  // Saves the length query and allocates the string itself; the caller frees it with
  // CoTaskMemFree. The same holds for GetAllocatedBlob.
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID guidKey, LPWSTR* ppwszValue, UINT32* pcchLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID guidKey, UINT32* pcbBlobSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID guidKey, UINT8* pBuf, UINT32 cbBufSize, UINT32* pcbBlobSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID guidKey, UINT8** ppBuf, UINT32* pcbSize) = 0;
  // Queries the stored object for riid and returns a new reference, so it can fail although the
  // key exists, when the object lacks that interface.
  virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID guidKey, REFIID riid, LPVOID* ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetItem(REFGUID guidKey, REFPROPVARIANT Value) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID guidKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID guidKey, UINT32 unValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID guidKey, UINT64 unValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID guidKey, double fValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guidKey, REFGUID guidValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID guidKey, LPCWSTR wszValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) = 0;
  // The store keeps a reference to the object. Storing an object that itself holds this store
  // makes a cycle that reference counting can't free.
  virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID guidKey, IUnknown* pUnknown) = 0;
  // Keeps other threads out until UnlockStore, which must follow on each path. Hold it around
  // GetCount and a GetItemByIndex loop, or the indexes may shift in between.
  virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32* pcItems) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 unIndex, GUID* pguidKey, PROPVARIANT* pValue) = 0;
  // Replaces the content of pDest instead of merging into it: items that pDest had before are
  // lost.
  virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* pDest) = 0;
};

// Carries one asynchronous operation from its Begin call to its End call. The state is the
// caller's own object, passed through untouched, while the object is that of whoever started the
// operation.
struct IMFAsyncResult : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetState(IUnknown** ppunkState) = 0;
  // The operation's status is the return value itself, so a failure code here means that the
  // operation failed, not this getter.
  virtual HRESULT STDMETHODCALLTYPE GetStatus() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatus(HRESULT hrStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObject(IUnknown** ppObject) = 0;
  // Returns a borrowed pointer. The caller must not release it, and needs an AddRef to keep it
  // beyond the life of the result.
  virtual IUnknown* STDMETHODCALLTYPE GetStateNoAddRef() = 0;
};

struct IMFAsyncCallback : public IUnknown {
  // An implementation may return E_NOTIMPL, which stands for default behaviour on the standard
  // queue; callers shouldn't treat that as an error.
  virtual HRESULT STDMETHODCALLTYPE GetParameters(DWORD* pdwFlags, DWORD* pdwQueue) = 0;
  // Runs on a work queue thread, so it should not block for long. It normally passes pAsyncResult
  // to the End method that matches the Begin call, which yields the outcome and completes the
  // operation.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* pAsyncResult) = 0;
};

struct IMFMediaEvent : public IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetType(MediaEventType* pmet) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtendedType(GUID* pguidExtendedType) = 0;
  // Two results in one call: the return value tells whether the getter worked, phrStatus whether
  // the reported operation did. An event can arrive normally and still carry a failure.
  virtual HRESULT STDMETHODCALLTYPE GetStatus(HRESULT* phrStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(PROPVARIANT* pvValue) = 0;
};

// The consumer's side of an event stream. Events are pulled, either by a waiting GetEvent or by
// pairs of BeginGetEvent and EndGetEvent.
struct IMFMediaEventGenerator : public IUnknown {
  // With flags 0 it blocks until an event arrives. Calling it on the thread that has to produce
  // the event would deadlock.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(DWORD dwFlags, IMFMediaEvent** ppEvent) = 0;
  // One request delivers one event. To keep listening, the callback calls EndGetEvent and then
  // BeginGetEvent again; a second request while one is pending is refused.
  virtual HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                               const PROPVARIANT* pvValue) = 0;
};

// The helper with which a source or stream implements IMFMediaEventGenerator: it forwards the
// generator calls to a queue it owns. It isn't derived from the generator, so the two can't be
// cast into each other.
struct IMFMediaEventQueue : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetEvent(DWORD dwFlags, IMFMediaEvent** ppEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) = 0;
  // Takes a finished event, unlike the generator's QueueEvent, whose parameters are those of
  // QueueEventParamVar. A forwarding generator therefore calls that one.
  virtual HRESULT STDMETHODCALLTYPE QueueEvent(IMFMediaEvent* pEvent) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueueEventParamVar(MediaEventType met, REFGUID guidExtendedType,
                                                       HRESULT hrStatus, const PROPVARIANT* pvValue) = 0;
  // Shortcut for an event whose value is an interface pointer, such as a new stream or a sample.
  virtual HRESULT STDMETHODCALLTYPE QueueEventParamUnk(MediaEventType met, REFGUID guidExtendedType,
                                                       HRESULT hrStatus, IUnknown* pUnk) = 0;
  // Ends the queue for good: waiting requests complete with MF_E_SHUTDOWN and later calls fail
  // with it. The owner has to call it, because pending callbacks can otherwise keep objects alive
  // in a cycle.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};

struct IMFMediaType : public IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* pguidMajorType) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* pfCompressed) = 0;
  // Types that differ give S_FALSE, which SUCCEEDED accepts. Compare with S_OK for full equality,
  // or read pdwFlags to see which parts agree.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType* pIMediaType, DWORD* pdwFlags) = 0;
  // Builds a structure for the format that the GUID names, such as an AM_MEDIA_TYPE. It must go
  // back through FreeRepresentation with the same GUID, since that selects how it is freed.
  virtual HRESULT STDMETHODCALLTYPE GetRepresentation(GUID guidRepresentation, LPVOID* ppvRepresentation) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeRepresentation(GUID guidRepresentation, LPVOID pvRepresentation) = 0;
};

// Holds the types one stream can deliver, in order of preference, and the one chosen. Negotiation
// walks the indexes from 0, tests a type and then sets it as current.
struct IMFMediaTypeHandler : public IUnknown {
  // ppMediaType is optional and may receive a close match when the type is refused; it can be null
  // even then.
  virtual HRESULT STDMETHODCALLTYPE IsMediaTypeSupported(IMFMediaType* pMediaType, IMFMediaType** ppMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTypeCount(DWORD* pdwTypeCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTypeByIndex(DWORD dwIndex, IMFMediaType** ppType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentMediaType(IMFMediaType* pMediaType) = 0;
  // Fails while no type has been set, so a handler that lists types doesn't necessarily have a
  // current one.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentMediaType(IMFMediaType** ppMediaType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID* pguidMajorType) = 0;
};

struct IMFStreamDescriptor : public IMFAttributes {
  // An identifier chosen by the source, not an index: streams 0 and 1 of a presentation may well
  // have identifiers 5 and 9. Media streams are matched by this value.
  virtual HRESULT STDMETHODCALLTYPE GetStreamIdentifier(DWORD* pdwStreamIdentifier) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTypeHandler(IMFMediaTypeHandler** ppMediaTypeHandler) = 0;
};

struct IMFPresentationDescriptor : public IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetStreamDescriptorCount(DWORD* pdwDescriptorCount) = 0;
  // pfSelected belongs to the presentation, not to the stream descriptor, which is why it is
  // returned beside it. The descriptor comes with a reference to release.
  virtual HRESULT STDMETHODCALLTYPE GetStreamDescriptorByIndex(DWORD dwIndex, BOOL* pfSelected,
                                                               IMFStreamDescriptor** ppDescriptor) = 0;
  // Takes the index used by GetStreamDescriptorByIndex, not the stream identifier. The choice
  // takes effect when the descriptor is passed to IMFMediaSource::Start.
  virtual HRESULT STDMETHODCALLTYPE SelectStream(DWORD dwDescriptorIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeselectStream(DWORD dwDescriptorIndex) = 0;
  // A shallow copy: the selection can differ from the original, but the stream descriptors are
  // shared, so a type set through one is seen through the other.
  virtual HRESULT STDMETHODCALLTYPE Clone(IMFPresentationDescriptor** ppPresentationDescriptor) = 0;
};

struct IMFMediaBuffer : public IUnknown {
  // The pointer is valid only until the matching Unlock, and each successful Lock needs one. The
  // two length pointers are optional.
  virtual HRESULT STDMETHODCALLTYPE Lock(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* pcbCurrentLength) = 0;
  // Writing through the locked pointer doesn't change the length. A producer must set it
  // afterwards, or readers see the old length, which is 0 for a new buffer. It can't exceed the
  // maximum.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD cbCurrentLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* pcbMaxLength) = 0;
};

struct IMFSample : public IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD* pdwSampleFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD dwSampleFlags) = 0;
  // Times and durations are in units of 100 ns: 480 audio frames at 48000 Hz last 10 ms, which is
  // 100000. The getter fails when no time was set, which differs from a time of 0.
  virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG* phnsSampleTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG hnsSampleTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG* phnsSampleDuration) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG hnsSampleDuration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD* pdwBufferCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD dwIndex, IMFMediaBuffer** ppBuffer) = 0;
  // A sample with several buffers gets them merged into one, which replaces them; with a single
  // buffer that buffer is returned without copying. Indexes fetched before the call may no longer
  // be valid.
  virtual HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer** ppBuffer) = 0;
  // Appends, and the order of the buffers is the order of the data. The sample shares the buffer
  // by reference, so later changes to it show in the sample.
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer* pBuffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD dwIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllBuffers() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD* pcbTotalLength) = 0;
  // Leaves the sample's own buffers as they are, unlike ConvertToContiguousBuffer. The target must
  // have room for GetTotalLength bytes.
  virtual HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer* pBuffer) = 0;
};

// Derives from IUnknown alone, so attributes such as the origin name are reached by querying the
// object for IID_IMFAttributes. The plain and the asynchronous calls share one current position.
struct IMFByteStream : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pdwCapabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLength(QWORD* pqwLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLength(QWORD qwLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* pqwPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD qwPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* pfEndOfStream) = 0;
  // May deliver fewer bytes than asked for, and 0 at the end of the stream with a success code.
  // Loops must test pcbRead as well as the result.
  virtual HRESULT STDMETHODCALLTYPE Read(BYTE* pb, ULONG cb, ULONG* pcbRead) = 0;
  // The buffer must stay valid until the operation completes. The number of bytes read is known
  // only from EndRead, called with the result that the callback received.
  virtual HRESULT STDMETHODCALLTYPE BeginRead(BYTE* pb, ULONG cb, IMFAsyncCallback* pCallback,
                                              IUnknown* punkState) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* pResult, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const BYTE* pb, ULONG cb, ULONG* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE* pb, ULONG cb, IMFAsyncCallback* pCallback,
                                               IUnknown* punkState) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult* pResult, ULONG* pcbWritten) = 0;
  // The offset is signed and counts from the origin, so going back from the current position needs
  // a negative value. pqwCurrentPosition is optional.
  virtual HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN SeekOrigin, LONGLONG llSeekOffset,
                                         DWORD dwSeekFlags, QWORD* pqwCurrentPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Start, Stop and Pause are asynchronous: a success code only means that the request was accepted,
// and the outcome follows as an event from the inherited generator.
struct IMFMediaSource : public IMFMediaEventGenerator {
  virtual HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* pdwCharacteristics) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(
      IMFPresentationDescriptor** ppPresentationDescriptor) = 0;
  // A null time format means units of 100 ns. The start position is then a VT_I8 value for a seek,
  // or VT_EMPTY to go on from the current position.
  virtual HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* pPresentationDescriptor,
                                          const GUID* pguidTimeFormat, const PROPVARIANT* pvarStartPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // Required before the last Release: source, streams and event queues refer to each other, and
  // this breaks the cycles. Later calls fail with MF_E_SHUTDOWN.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};

struct IMFMediaStream : public IMFMediaEventGenerator {
  virtual HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** ppMediaSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** ppStreamDescriptor) = 0;
  // Returns before the sample exists; it arrives later as an event of this stream. A token that
  // isn't null is attached to that sample, which lets the caller match requests with answers.
  virtual HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* pToken) = 0;
};

struct IMFRateSupport : public IUnknown {
  // Forward and reverse are asked for separately by eDirection, and thinned playback by fThin,
  // since their limits can differ.
  virtual HRESULT STDMETHODCALLTYPE GetSlowestRate(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFastestRate(MFRATE_DIRECTION eDirection, BOOL fThin, float* pflRate) = 0;
  // An unsupported rate gives a failure code. The nearest supported rate is then useful to the
  // caller, who may also pass null for it.
  virtual HRESULT STDMETHODCALLTYPE IsRateSupported(BOOL fThin, float flRate, float* pflNearestSupportedRate) = 0;
};

struct IMFRateControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetRate(BOOL fThin, float flRate) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRate(BOOL* pfThin, float* pflRate) = 0;
};

struct IMFGetService : public IUnknown {
  // Like QueryInterface but with a service id, so the result may be a different object, and
  // querying it for IUnknown need not lead back to this one.
  virtual HRESULT STDMETHODCALLTYPE GetService(REFGUID guidService, REFIID riid, LPVOID* ppvObject) = 0;
};

struct IMFByteStreamHandler : public IUnknown {
  // Begins to create a media source from an open stream; pwszURL may be null and serves as a hint
  // only. The outcome is collected with EndCreateObject from the callback.
  virtual HRESULT STDMETHODCALLTYPE BeginCreateObject(IMFByteStream* pByteStream, LPCWSTR pwszURL, DWORD dwFlags,
                                                      IPropertyStore* pProps, IUnknown** ppIUnknownCancelCookie,
                                                      IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
  // pObjectType tells what kind of object was made, so check it before querying ppObject for
  // IMFMediaSource.
  virtual HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* pResult, MF_OBJECT_TYPE* pObjectType,
                                                    IUnknown** ppObject) = 0;
  // Takes the cookie from BeginCreateObject. Cancelling doesn't replace the callback, so
  // EndCreateObject still has to be called to finish the operation.
  virtual HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown* pIUnknownCancelCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxNumberOfBytesRequiredForResolution(QWORD* pqwBytes) = 0;
};
