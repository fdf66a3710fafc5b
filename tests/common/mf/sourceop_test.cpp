// SourceOp, StartOp and AsyncCallback: what they answer and what they hold.
#include <gtest/gtest.h>

#include "common/mf/asynccb.h"
#include "common/mf/sourceop.h"
#include "support/mf_helpers.h"

namespace {

using mf_test::ComPtr;

TEST(SourceOp, AnswersIUnknownOnlyAndCopiesItsData) {
  ComPtr<SourceOp> op;
  ASSERT_EQ(SourceOp::CreateOp(SourceOp::OP_PAUSE, &op), S_OK);
  EXPECT_EQ(op->Op(), SourceOp::OP_PAUSE);
  EXPECT_EQ(op->Data().vt, VT_EMPTY);
  EXPECT_EQ(op->TrackNumber(), 0u);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(op->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // Drops the reference from the query, so that op.Reset() below releases the last one and
  // destroys the operation.
  unknown.Reset();
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(op->QueryInterface(IID_IMFAsyncCallback, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  ComPtr<IMFMediaType> type;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_UNKNOWN;
  // A borrowed pointer without AddRef, so value must not be cleared: that would release a
  // reference it never took.
  value.punkVal = type.Get();
  ASSERT_EQ(op->SetData(value), S_OK);
  EXPECT_EQ(op->Data().punkVal, static_cast<IUnknown*>(type.Get()));
  EXPECT_EQ(mf_test::RefCountOf(type.Get()), 2u) << "the copy holds a reference";
  op.Reset();  // the copy is cleared with the operation
  EXPECT_EQ(mf_test::RefCountOf(type.Get()), 1u);
}

TEST(StartOp, HoldsTheDescriptorAndTheStartPosition) {
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(MFCreateMediaType(&type), S_OK);
  IMFMediaType* types[] = {type.Get()};
  ComPtr<IMFStreamDescriptor> sd;
  ASSERT_EQ(MFCreateStreamDescriptor(1, 1, types, &sd), S_OK);
  IMFStreamDescriptor* streams[] = {sd.Get()};
  ComPtr<IMFPresentationDescriptor> pd;
  ASSERT_EQ(MFCreatePresentationDescriptor(1, streams, &pd), S_OK);

  PROPVARIANT start;
  PropVariantInit(&start);
  start.vt = VT_I8;
  // Media Foundation counts time in units of 100 ns, so this start position is 5 seconds.
  start.hVal.QuadPart = 50000000;
  ComPtr<SourceOp> op;
  ASSERT_EQ(SourceOp::CreateStartOp(pd.Get(), &start, &op), S_OK);
  EXPECT_EQ(op->Op(), SourceOp::OP_START);
  EXPECT_EQ(op->Data().vt, VT_I8);
  EXPECT_EQ(op->Data().hVal.QuadPart, 50000000);
  ComPtr<IMFPresentationDescriptor> held;
  // The cast is unchecked and holds only because CreateStartOp made this operation; the call also
  // hands out a reference of its own.
  ASSERT_EQ(static_cast<StartOp*>(op.Get())->GetPresentationDescriptor(&held), S_OK);
  EXPECT_EQ(held.Get(), pd.Get());
  // Released before counting, so the 2 expected below is pd plus the operation and nothing else.
  held.Reset();

  EXPECT_EQ(mf_test::RefCountOf(pd.Get()), 2u);
  op.Reset();
  EXPECT_EQ(mf_test::RefCountOf(pd.Get()), 1u) << "the operation's reference went with it";
}

// A parent whose count the callback borrows.
struct Parent {
  // Starts at 1 for the test itself. Release never deletes, since the parent lives on the stack,
  // and a plain LONG is enough on one thread.
  LONG refs = 1;
  int invoked = 0;
  ULONG AddRef() { return ++refs; }
  ULONG Release() { return --refs; }
  HRESULT OnInvoke(IMFAsyncResult*) {
    ++invoked;
    // A failure code rather than S_OK, so the test can see that Invoke returns the member's own
    // result.
    return E_ABORT;
  }
};

TEST(AsyncCallback, BorrowsItsParentsCountAndCallsItsMember) {
  Parent parent;
  MediaFoundationSamples::AsyncCallback<Parent> callback(&parent, &Parent::OnInvoke);
  EXPECT_EQ(callback.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  void* out = nullptr;
  ASSERT_EQ(callback.QueryInterface(IID_IMFAsyncCallback, &out), S_OK);
  EXPECT_EQ(out, static_cast<IMFAsyncCallback*>(&callback));
  EXPECT_EQ(parent.refs, 2);
  // Called on the callback but counted on the parent, which goes from 2 back to 1.
  callback.Release();
  EXPECT_EQ(parent.refs, 1);
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(callback.QueryInterface(IID_IMFMediaSource, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  DWORD flags = 0, queue = 0;
  // E_NOTIMPL tells Media Foundation to assume the default behaviour for the callback.
  EXPECT_EQ(callback.GetParameters(&flags, &queue), E_NOTIMPL);
  // A null result is fine here because OnInvoke ignores its argument.
  EXPECT_EQ(callback.Invoke(nullptr), E_ABORT);
  EXPECT_EQ(parent.invoked, 1);
}

}  // namespace
