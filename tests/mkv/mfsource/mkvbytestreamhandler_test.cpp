// The byte stream handler: creation, the resolution flags, the byte stream's own data whatever
// its origin names, the open on a work queue, its failures and its cancellation, two creations at
// once, and EndCreateObject with nothing pending.
#include "mkv/mfsource/mkvbytestreamhandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "mkv/mfsource/player.h"
#include "mkv/mfsource/source_fixture.h"

namespace source_test {
namespace {

// A byte stream over another that answers IMFAttributes with an origin name of its own choosing
// (or none), counts its reads, can hide capabilities, and can hold its reads until let go.
class RenamedByteStream final : public IMFByteStream, public IMFAttributes {
 public:
  // The inner stream is kept by reference through m_inner, while the attributes live in a store of
  // this object's own. With a null originName the store stays empty, so a query for the origin
  // name finds nothing, whatever name the inner stream carries itself.
  RenamedByteStream(IMFByteStream* inner, const WideString* originName) : m_inner(inner) {
    MFCreateAttributes(&m_attributes, 1);
    if (originName) m_attributes->SetString(MF_BYTESTREAM_ORIGIN_NAME, originName->c_str());
  }
  // A plain LONG because Read counts with InterlockedIncrement, possibly on a work queue thread. A
  // test reads it after the open has ended.
  LONG reads = 0;
  // ANDed over the inner stream's capabilities, so it can hide bits but not add any. The default,
  // all ones, changes nothing. Set it before the stream is handed to the handler.
  DWORD capabilityMask = ~0u;
  // Atomic because the test thread sets and clears it while another thread polls it inside Read.
  std::atomic<bool> readsHeld{false};

  // Both bases derive from IUnknown, so the cast picks one. IUnknown is answered with the
  // IMFByteStream pointer each time, as COM identity needs, and IMFAttributes needs its own cast
  // because its part of the object lies at another address.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFByteStream)
      *ppv = static_cast<IMFByteStream*>(this);
    else if (riid == IID_IMFAttributes)
      *ppv = static_cast<IMFAttributes*>(this);
    else
      return *ppv = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count goes into a local because m_cRef is gone once the object has deleted itself.
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return n;
  }
  // IMFByteStream: forwarded.
  STDMETHODIMP GetCapabilities(DWORD* c) override {
    HRESULT hr = m_inner->GetCapabilities(c);
    // Masked only on success, since *c need not hold a value after a failure. With
    // ~MFBYTESTREAM_IS_SEEKABLE as the mask, a seekable file reports every capability but that
    // one.
    if (SUCCEEDED(hr)) *c &= capabilityMask;
    return hr;
  }
  STDMETHODIMP GetLength(QWORD* l) override { return m_inner->GetLength(l); }
  STDMETHODIMP SetLength(QWORD l) override { return m_inner->SetLength(l); }
  STDMETHODIMP GetCurrentPosition(QWORD* p) override { return m_inner->GetCurrentPosition(p); }
  STDMETHODIMP SetCurrentPosition(QWORD p) override { return m_inner->SetCurrentPosition(p); }
  STDMETHODIMP IsEndOfStream(BOOL* e) override { return m_inner->IsEndOfStream(e); }
  STDMETHODIMP Read(BYTE* b, ULONG n, ULONG* r) override {
    // Counted before the hold, so a read that is being held has already been added.
    InterlockedIncrement(&reads);
    while (readsHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_inner->Read(b, n, r);
  }
  // Asynchronous reads go straight to the inner stream, neither counted nor held. The tests'
  // checks on reads and readsHeld therefore rest on the open using Read.
  STDMETHODIMP BeginRead(BYTE* b, ULONG n, IMFAsyncCallback* c, IUnknown* s) override {
    return m_inner->BeginRead(b, n, c, s);
  }
  STDMETHODIMP EndRead(IMFAsyncResult* r, ULONG* n) override { return m_inner->EndRead(r, n); }
  STDMETHODIMP Write(const BYTE* b, ULONG n, ULONG* w) override { return m_inner->Write(b, n, w); }
  STDMETHODIMP BeginWrite(const BYTE* b, ULONG n, IMFAsyncCallback* c, IUnknown* s) override {
    return m_inner->BeginWrite(b, n, c, s);
  }
  STDMETHODIMP EndWrite(IMFAsyncResult* r, ULONG* n) override { return m_inner->EndWrite(r, n); }
  STDMETHODIMP Seek(MFBYTESTREAM_SEEK_ORIGIN o, LONGLONG off, DWORD f, QWORD* p) override {
    return m_inner->Seek(o, off, f, p);
  }
  STDMETHODIMP Flush() override { return m_inner->Flush(); }
  STDMETHODIMP Close() override { return m_inner->Close(); }
  // IMFAttributes: the store's, of which only the origin name matters here.
#define FORWARD(name, params, args) \
  STDMETHODIMP name params override { return m_attributes->name args; }
  // Parameters and arguments are passed in parentheses so that their commas don't split them into
  // further macro arguments. Each line expands to an override that calls the same method on
  // m_attributes.
  FORWARD(GetItem, (REFGUID k, PROPVARIANT* v), (k, v))
  FORWARD(GetItemType, (REFGUID k, MF_ATTRIBUTE_TYPE* t), (k, t))
  FORWARD(CompareItem, (REFGUID k, REFPROPVARIANT v, BOOL* r), (k, v, r))
  FORWARD(Compare, (IMFAttributes * t, MF_ATTRIBUTES_MATCH_TYPE m, BOOL* r), (t, m, r))
  FORWARD(GetUINT32, (REFGUID k, UINT32* v), (k, v))
  FORWARD(GetUINT64, (REFGUID k, UINT64* v), (k, v))
  FORWARD(GetDouble, (REFGUID k, double* v), (k, v))
  FORWARD(GetGUID, (REFGUID k, GUID* v), (k, v))
  FORWARD(GetStringLength, (REFGUID k, UINT32* n), (k, n))
  FORWARD(GetString, (REFGUID k, LPWSTR v, UINT32 n, UINT32* l), (k, v, n, l))
  FORWARD(GetAllocatedString, (REFGUID k, LPWSTR* v, UINT32* l), (k, v, l))
  FORWARD(GetBlobSize, (REFGUID k, UINT32* n), (k, n))
  FORWARD(GetBlob, (REFGUID k, UINT8* b, UINT32 n, UINT32* s), (k, b, n, s))
  FORWARD(GetAllocatedBlob, (REFGUID k, UINT8** b, UINT32* n), (k, b, n))
  FORWARD(GetUnknown, (REFGUID k, REFIID i, LPVOID* p), (k, i, p))
  FORWARD(SetItem, (REFGUID k, REFPROPVARIANT v), (k, v))
  FORWARD(DeleteItem, (REFGUID k), (k))
  FORWARD(DeleteAllItems, (), ())
  FORWARD(SetUINT32, (REFGUID k, UINT32 v), (k, v))
  FORWARD(SetUINT64, (REFGUID k, UINT64 v), (k, v))
  FORWARD(SetDouble, (REFGUID k, double v), (k, v))
  FORWARD(SetGUID, (REFGUID k, REFGUID v), (k, v))
  FORWARD(SetString, (REFGUID k, LPCWSTR v), (k, v))
  FORWARD(SetBlob, (REFGUID k, const UINT8* b, UINT32 n), (k, b, n))
  FORWARD(SetUnknown, (REFGUID k, IUnknown* u), (k, u))
  FORWARD(LockStore, (), ())
  FORWARD(UnlockStore, (), ())
  FORWARD(GetCount, (UINT32 * n), (n))
  FORWARD(GetItemByIndex, (UINT32 i, GUID* k, PROPVARIANT* v), (i, k, v))
  FORWARD(CopyAllItems, (IMFAttributes * d), (d))
#undef FORWARD

 private:
  // Private, so the object can't stand on the stack or be deleted from outside. Release is the way
  // it ends.
  ~RenamedByteStream() = default;
  // A new object starts with one reference that belongs to its creator. Take it over with
  // ComPtr::Attach, because assigning the raw pointer would add a second reference and the object
  // would leak.
  LONG m_cRef = 1;
  ComPtr<IMFByteStream> m_inner;
  ComPtr<IMFAttributes> m_attributes;
};

// Gives each test a handler of its own and a small video and audio file on disk. Tests that
// compare ObjectCount() take their first count after SetUp, so the fixture's handler is alive at
// both ends of the comparison.
class HandlerTest : public mf_test::MfTest {
 protected:
  void SetUp() override {
    MfTest::SetUp();
    path = dir.Write("av.mkv", VideoAudioFile(1));
    // A fatal failure here keeps the test body from running, so the tests may use handler without
    // checking it.
    ASSERT_EQ(CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&handler)), S_OK);
  }
  ComPtr<RenamedByteStream> Stream(const WideString* originName) {
    ComPtr<RenamedByteStream> s;
    // The ComPtr that OpenByteStream returns lives until the end of this statement, long enough
    // for the constructor to take its own reference through m_inner.
    s.Attach(new RenamedByteStream(OpenByteStream(path).Get(), originName));
    return s;
  }
  // Begins a creation and waits for its completion; returns EndCreateObject's answer.
  HRESULT BeginAndEnd(IMFByteStream* stream, ComPtr<IUnknown>& object) {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    // Starts as a failure, so a callback that did not set it can't pass for a success.
    HRESULT ended = E_FAIL;
    auto callback = mf_test::RecordingCallback::Create(
        [&](IMFAsyncResult* result) { ended = handler->EndCreateObject(result, &type, &object); });
    HRESULT hr = handler->BeginCreateObject(stream, nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                            callback.Get(), nullptr);
    // A refusal by BeginCreateObject is returned like a failure from EndCreateObject, so a caller
    // can't tell from the code which of the two reported it. E_FAIL stands for a callback that did
    // not come in time.
    if (FAILED(hr)) return hr;
    if (!callback->WaitFor(1)) return E_FAIL;
    // The type must match the outcome: a media source on success, and still invalid after a
    // failure.
    EXPECT_EQ(type, SUCCEEDED(ended) ? MF_OBJECT_MEDIASOURCE : MF_OBJECT_INVALID);
    return ended;
  }
  // Opens through the handler and returns the source (shut down by the caller).
  ComPtr<MKVSource> Open(IMFByteStream* stream, LPCWSTR url) {
    ComPtr<IMFMediaSource> source;
    EXPECT_EQ(CreateSourceThroughHandler(stream, url, source), S_OK);
    // The downcast holds because the handler creates MKVSource objects. The new ComPtr adds its
    // own reference before the local one is dropped. If the open failed, the pointer is null and
    // stays null, so callers check it before use.
    return ComPtr<MKVSource>(static_cast<MKVSource*>(source.Get()));
  }

  // Members are destroyed in reverse order, so the handler is released before the directory object
  // goes.
  test_support::TempDir dir;
  std::string path;
  ComPtr<IMFByteStreamHandler> handler;
};

TEST_F(HandlerTest, CreationRefusesAggregationAndUnknownInterfaces) {
  // Starts as a non-null value, so the null check below proves that the refused call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateHandler(nullptr, IID_IMFByteStreamHandler, nullptr), E_POINTER);
  EXPECT_EQ(CreateHandler(handler.Get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  const LONG before = ObjectCount();
  // A handler is made and then asked for an interface it lacks. The count taken just before shows
  // whether that failure path drops the new object.
  EXPECT_EQ(CreateHandler(nullptr, IID_IMFMediaSource, &out), E_NOINTERFACE);
  EXPECT_EQ(ObjectCount(), before);  // the handler made for the call is gone again
  QWORD bytes = 0;
  EXPECT_EQ(handler->GetMaxNumberOfBytesRequiredForResolution(&bytes), S_OK);
  EXPECT_EQ(bytes, MKVByteStreamHandler::kBytesForResolution);
  EXPECT_EQ(handler->GetMaxNumberOfBytesRequiredForResolution(nullptr), E_POINTER);
  EXPECT_EQ(handler->CancelObjectCreation(nullptr), E_INVALIDARG);
}

TEST_F(HandlerTest, BeginChecksItsArgumentsAndTheFlags) {
  auto callback = mf_test::RecordingCallback::Create();
  ComPtr<RenamedByteStream> stream = Stream(nullptr);
  EXPECT_EQ(handler->BeginCreateObject(nullptr, nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr, callback.Get(),
                                       nullptr),
            E_POINTER);
  EXPECT_EQ(
      handler->BeginCreateObject(stream.Get(), nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr, nullptr, nullptr),
      E_POINTER);
  // Taken after the stream and the callback exist, so the comparison covers this one call. Asking
  // for a byte stream without MF_RESOLUTION_MEDIASOURCE is refused at once.
  const LONG before = ObjectCount();
  EXPECT_EQ(handler->BeginCreateObject(stream.Get(), nullptr, MF_RESOLUTION_BYTESTREAM, nullptr, nullptr,
                                       callback.Get(), nullptr),
            E_INVALIDARG);
  EXPECT_EQ(ObjectCount(), before);  // nothing created

  // None of the three refused calls may leave an entry behind, since no EndCreateObject would come
  // to remove it.
  EXPECT_EQ(static_cast<MKVByteStreamHandler*>(handler.Get())->PendingCount(), 0u);
}

TEST_F(HandlerTest, OpenFailuresEndTheCreationWithTheirCodeAndLeaveNothing) {
  const LONG before = ObjectCount();
  struct Case {
    const char* name;
    Bytes data;
    DWORD capabilityMask;
    HRESULT expected;
  };
  // The first two cases fail on their content: 100 bytes of 0x11, and no bytes at all. The third
  // is a valid file whose seekable bit is masked out, so the capability alone must cause its
  // failure.
  const Case cases[] = {
      {"not Matroska", Bytes(100, 0x11), ~0u, MF_E_CANNOT_PARSE_BYTESTREAM},
      {"empty", Bytes{}, ~0u, MF_E_CANNOT_PARSE_BYTESTREAM},
      {"cannot seek", VideoAudioFile(1), ~static_cast<DWORD>(MFBYTESTREAM_IS_SEEKABLE), MF_E_BYTESTREAM_NOT_SEEKABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write("case.mkv", c.data);
    ComPtr<RenamedByteStream> stream;
    stream.Attach(new RenamedByteStream(OpenByteStream(file).Get(), nullptr));
    stream->capabilityMask = c.capabilityMask;
    ComPtr<IUnknown> object;
    EXPECT_EQ(BeginAndEnd(stream.Get(), object), c.expected);
    EXPECT_FALSE(object);
  }
  EXPECT_EQ(static_cast<MKVByteStreamHandler*>(handler.Get())->PendingCount(), 0u);
  // The last references may be dropped on another thread after the callback has woken the test, so
  // the count gets time to settle: up to 1000 waits of 5 ms, about five seconds. The loop itself
  // checks nothing; the comparison after it does.
  for (int i = 0; i < 1000 && ObjectCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ObjectCount(), before);
}

TEST_F(HandlerTest, TheByteStreamsOwnDataIsReadWhateverItsOriginOrTheUrlNames) {
  // The byte stream carries a one-cluster file; its origin name and the URL point at a file of
  // three clusters with one more track. What plays is the byte stream's.
  const std::string other = dir.Write("other.mkv", BuildFile({{1, TrackSpec::Video}, {2, TrackSpec::Audio},
                                                              {3, TrackSpec::Audio}}, 3));
  const WideString otherName = WidePath(other);
  // As applications hand over data they hold: a byte stream over an IStream of the file's bytes.
  const Bytes data = VideoAudioFile(1);
  ComPtr<IStream> memory;
  // SHCreateMemStream copies the bytes and returns a stream with one reference, which Attach takes
  // over without adding another.
  memory.Attach(SHCreateMemStream(data.data(), static_cast<UINT>(data.size())));
  ComPtr<IMFByteStream> overMemory;
  ASSERT_EQ(MFCreateMFByteStreamOnStream(memory.Get(), &overMemory), S_OK);
  ComPtr<IMFAttributes> memoryAttributes;
  ASSERT_EQ(overMemory->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&memoryAttributes)), S_OK);
  ASSERT_EQ(memoryAttributes->SetString(MF_BYTESTREAM_ORIGIN_NAME, otherName.c_str()), S_OK);

  const WideString remote = WidePath("http://example.com/a.mkv");
  // The null entry does not mean a stream without an origin name. It selects the memory stream,
  // whose origin name was set to the other file above. The cast gives the three list entries one
  // type, which the loop's initializer list needs.
  for (const WideString* origin : {&otherName, &remote, static_cast<const WideString*>(nullptr)}) {
    ComPtr<RenamedByteStream> renamed = origin ? Stream(origin) : nullptr;
    IMFByteStream* stream = origin ? static_cast<IMFByteStream*>(renamed.Get()) : overMemory.Get();
    ComPtr<MKVSource> source = Open(stream, otherName.c_str());
    ASSERT_TRUE(source);
    // Shows that the data came through the wrapper and not from a file opened by name. The memory
    // stream has no counter, so for it the checks below must tell.
    if (renamed) { EXPECT_GT(renamed->reads, 0); }
    // Two streams identify the byte stream's file, as the file named by the URL has three tracks.
    EXPECT_EQ(source->StreamCount(), 2u);
    ComPtr<IMFPresentationDescriptor> pd = SelectAll(source.Get());
    UINT64 duration = 0;
    pd->GetUINT64(MF_PD_DURATION, &duration);
    // In units of 100 ns: 10000000 is one second, the length of the one-cluster file.
    EXPECT_EQ(duration, 10000000u);
    PROPVARIANT start = I8(0);
    ASSERT_EQ(source->Start(pd.Get(), nullptr, &start), S_OK);
    PlayResult played;
    PullToEnd(source.Get(), played);
    EXPECT_EQ(played.tracks[1].size(), 5u);
    source->Shutdown();
  }
}

TEST_F(HandlerTest, BeginReturnsBeforeTheOpenAndACancelledOpenEndsCancelledLeavingNothing) {
  const LONG before = ObjectCount();
  {
    // The inner scope releases the stream, cookie, callback and result before the objects are
    // counted again.
    ComPtr<RenamedByteStream> stream = Stream(nullptr);
    stream->readsHeld = true;  // the open cannot finish before the cancel
    // The three results start as the opposite of what is expected, or empty, so the checks below
    // fail if EndCreateObject leaves the code or the type untouched.
    HRESULT ended = S_OK;
    MF_OBJECT_TYPE type = MF_OBJECT_MEDIASOURCE;
    ComPtr<IUnknown> object;
    auto callback = mf_test::RecordingCallback::Create(
        [&](IMFAsyncResult* result) { ended = handler->EndCreateObject(result, &type, &object); });
    ComPtr<IUnknown> cookie;
    ASSERT_EQ(handler->BeginCreateObject(stream.Get(), nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, &cookie,
                                         callback.Get(), nullptr),
              S_OK);
    ASSERT_TRUE(cookie);
    // This wait is meant to run out, so a passing test spends the full 100 ms here.
    EXPECT_FALSE(callback->WaitFor(1, std::chrono::milliseconds(100)));  // Begin did not wait for the open
    EXPECT_EQ(handler->CancelObjectCreation(cookie.Get()), S_OK);
    // Must come after the cancel, or the open could succeed first. It must also come before the
    // wait, because a thread held in Read loops until the flag is cleared.
    stream->readsHeld = false;
    ASSERT_TRUE(callback->WaitFor(1));
    // A cancelled creation still calls back, and its code comes out through EndCreateObject like
    // that of any other failure.
    EXPECT_EQ(ended, MF_E_OPERATION_CANCELLED);
    EXPECT_EQ(type, MF_OBJECT_INVALID);
    EXPECT_FALSE(object);
    // A late cancel of a creation that has ended changes nothing.
    EXPECT_EQ(handler->CancelObjectCreation(cookie.Get()), S_OK);
    EXPECT_EQ(static_cast<MKVByteStreamHandler*>(handler.Get())->PendingCount(), 0u);
  }
  for (int i = 0; i < 1000 && ObjectCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ObjectCount(), before);
}

TEST_F(HandlerTest, EndHandsOutTheSourceOnceAndWithoutACreationIsUnexpected) {
  ComPtr<RenamedByteStream> first = Stream(nullptr);
  ComPtr<RenamedByteStream> second = Stream(nullptr);
  // Two creations begun before either ends: each result ends with its own source.
  std::mutex lock;
  std::vector<ComPtr<IMFAsyncResult>> results;  // kept by the test, so no cycle through the callback
  auto callback = mf_test::RecordingCallback::Create([&](IMFAsyncResult* result) {
    std::lock_guard guard(lock);
    results.emplace_back(result);
  });
  const WideString url = WidePath(path);
  ASSERT_EQ(handler->BeginCreateObject(first.Get(), url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                       callback.Get(), nullptr),
            S_OK);
  ASSERT_EQ(handler->BeginCreateObject(second.Get(), url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                       callback.Get(), nullptr),
            S_OK);
  ASSERT_TRUE(callback->WaitFor(2));
  std::vector<ComPtr<IUnknown>> sources;
  // Results are stored in the order the creations finished, which need not be the order they were
  // begun. Each is therefore checked against the object it carries itself and not against first or
  // second.
  for (size_t i = 0; i < 2; ++i) {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    ASSERT_EQ(handler->EndCreateObject(results[i].Get(), &type, &object), S_OK);
    EXPECT_EQ(type, MF_OBJECT_MEDIASOURCE);
    ComPtr<IUnknown> fromResult;
    results[i]->GetObject(&fromResult);
    ComPtr<IUnknown> identity;
    // COM promises one pointer per object only for IUnknown, so the result's object is asked for
    // it before the addresses are compared.
    fromResult->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(object.Get(), identity.Get());  // the source of that creation
    // Holding both sources keeps their addresses distinct. If the first were freed, the second
    // could be given the same address and the comparison after the loop would prove nothing.
    sources.push_back(object);
  }
  EXPECT_NE(sources[0].Get(), sources[1].Get());
  EXPECT_EQ(static_cast<MKVByteStreamHandler*>(handler.Get())->PendingCount(), 0u);

  // Nothing pending any more, for these results or any other.
  MF_OBJECT_TYPE type = MF_OBJECT_MEDIASOURCE;
  ComPtr<IUnknown> object;
  // The first EndCreateObject used up this result's entry, so the same result is now unknown to
  // the handler. The type, preset to a media source, must be reset and no object handed out.
  EXPECT_EQ(handler->EndCreateObject(results[0].Get(), &type, &object), E_UNEXPECTED);
  EXPECT_EQ(type, MF_OBJECT_INVALID);
  EXPECT_FALSE(object);
  EXPECT_EQ(handler->EndCreateObject(nullptr, &type, &object), E_POINTER);
  // The sources were handed over to the test, which has to shut them down itself before letting
  // them go.
  for (auto& s : sources) {
    ComPtr<IMFMediaSource> source;
    s->QueryInterface(IID_IMFMediaSource, reinterpret_cast<void**>(&source));
    source->Shutdown();
  }
}

TEST_F(HandlerTest, AHandlerReleasedWithACreationPendingFreesItsSource) {
  const LONG before = ObjectCount();
  {
    // A handler of the test's own, because the fixture's outlives the test body and could not show
    // what its release frees.
    ComPtr<IMFByteStreamHandler> local;
    ASSERT_EQ(CreateHandler(nullptr, IID_IMFByteStreamHandler, reinterpret_cast<void**>(&local)), S_OK);
    auto callback = mf_test::RecordingCallback::Create();  // never ends the creation
    ComPtr<RenamedByteStream> stream = Stream(nullptr);
    ASSERT_EQ(local->BeginCreateObject(stream.Get(), nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr,
                                       callback.Get(), nullptr),
              S_OK);
    // Once the callback has come, the creation is finished but not collected. Leaving the scope
    // then drops the handler while it still has that entry, and the source must go with it for the
    // count to return to its start.
    ASSERT_TRUE(callback->WaitFor(1));
  }
  for (int i = 0; i < 1000 && ObjectCount() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ObjectCount(), before);
}

}  // namespace
}  // namespace source_test
