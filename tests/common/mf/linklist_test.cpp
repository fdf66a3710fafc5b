// List and ComPtrList: order, the failure codes of the front operations and of the anchor, and
// reference counting of stored items (null tokens included).
#include <gtest/gtest.h>

#include "common/mf/linklist.h"
#include "support/mf_helpers.h"

namespace {

using MediaFoundationSamples::ComPtrList;
using MediaFoundationSamples::List;
using mf_test::ComPtr;
using mf_test::Token;

TEST(List, FrontAndBackOperationsKeepOrder) {
  List<int> list;
  int item = 0;
  EXPECT_EQ(list.GetFront(&item), E_FAIL);
  EXPECT_EQ(list.RemoveFront(&item), E_FAIL);
  ASSERT_EQ(list.InsertBack(2), S_OK);
  ASSERT_EQ(list.InsertBack(3), S_OK);
  // Inserted last but at the front, so calls made in the order 2, 3, 1 leave the list reading 1,
  // 2, 3.
  ASSERT_EQ(list.InsertFront(1), S_OK);
  EXPECT_EQ(list.GetCount(), 3u);
  // GetBack only reads: 3 stays in the list and is still the third item the loop removes.
  ASSERT_EQ(list.GetBack(&item), S_OK);
  EXPECT_EQ(item, 3);
  for (int expected : {1, 2, 3}) {
    ASSERT_EQ(list.RemoveFront(&item), S_OK);
    EXPECT_EQ(item, expected);
  }
  EXPECT_TRUE(list.IsEmpty());
  // A null node answers E_POINTER even though the list is empty here, which keeps it apart from
  // the E_FAIL of a front call on an empty list.
  EXPECT_EQ(list.InsertAfter(4, nullptr), E_POINTER);
  EXPECT_EQ(list.GetItem(nullptr, &item), E_POINTER);
  EXPECT_EQ(list.RemoveItem(nullptr, &item), E_POINTER);
}

TEST(List, RemovingTheAnchorFailsAndChangesNothing) {
  List<int> list;
  list.InsertBack(7);
  // The counter belongs to no single list, so the test compares with a value taken beforehand
  // instead of expecting an absolute number.
  long failuresBefore = MediaFoundationSamples::InvariantFailureCount();
  int item = 0;
  EXPECT_EQ(list.RemoveItem(list.Anchor(), &item), E_INVALIDARG);
  EXPECT_EQ(MediaFoundationSamples::InvariantFailureCount(), failuresBefore + 1) << "pNode != &m_anchor";
  EXPECT_EQ(list.GetCount(), 1u);
  ASSERT_EQ(list.GetFront(&item), S_OK);
  EXPECT_EQ(item, 7);
}

TEST(ComPtrList, HoldsOneReferencePerItem) {
  ComPtr<Token> a = Token::Create(), b = Token::Create();
  {
    ComPtrList<Token, 0> list;
    EXPECT_EQ(list.InsertBack(nullptr), E_POINTER) << "not nullable";
    ASSERT_EQ(list.InsertBack(a.Get()), S_OK);
    ASSERT_EQ(list.InsertBack(b.Get()), S_OK);
    EXPECT_EQ(a->RefCount(), 2);

    Token* front = nullptr;
    ASSERT_EQ(list.GetFront(&front), S_OK);
    EXPECT_EQ(front, a.Get());
    EXPECT_EQ(a->RefCount(), 3) << "GetFront hands out a new reference";
    // Gives back the reference from GetFront, 3 to 2; without it the count after the removal below
    // would be 2, not 1.
    front->Release();

    // A null out pointer is allowed here: the item is dropped and nobody receives its reference.
    ASSERT_EQ(list.RemoveFront(nullptr), S_OK);
    EXPECT_EQ(a->RefCount(), 1) << "the list's reference is released";
    Token* removed = nullptr;
    // Queues a again behind b, so the next removal yields b while a is still held when the list is
    // destroyed.
    list.InsertBack(a.Get());
    ASSERT_EQ(list.RemoveFront(&removed), S_OK);
    EXPECT_EQ(removed, b.Get());
    EXPECT_EQ(b->RefCount(), 2) << "the caller now owns the list's reference";
    removed->Release();
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(a->RefCount(), 1) << "destroying the list releases what it holds";
  EXPECT_EQ(b->RefCount(), 1);
}

TEST(ComPtrList, NullableListHandsBackANullTokenAsNull) {
  ComPtr<Token> token = Token::Create();
  ComPtrList<IUnknown, 1> requests;
  ASSERT_EQ(requests.InsertBack(nullptr), S_OK);
  ASSERT_EQ(requests.InsertBack(token.Get()), S_OK);
  EXPECT_EQ(requests.GetCount(), 2u);

  // A non-null marker that is never dereferenced: only a call that really writes its output can
  // turn it into null.
  auto* const garbage = reinterpret_cast<IUnknown*>(0x1);
  IUnknown* got = garbage;
  ASSERT_EQ(requests.GetFront(&got), S_OK);
  EXPECT_EQ(got, nullptr);
  got = garbage;
  ASSERT_EQ(requests.RemoveFront(&got), S_OK);
  EXPECT_EQ(got, nullptr) << "written as null, never left unset";
  ASSERT_EQ(requests.RemoveFront(&got), S_OK);
  EXPECT_EQ(got, static_cast<IUnknown*>(token.Get()));
  got->Release();
  EXPECT_EQ(token->RefCount(), 1);
  // Empty is E_FAIL, while a null item at the front was S_OK with a null result, so callers must
  // tell them apart by the code.
  EXPECT_EQ(requests.RemoveFront(&got), E_FAIL);
}

TEST(ComPtrList, ClearReleasesEveryItem) {
  ComPtr<Token> token = Token::Create();
  ComPtrList<IUnknown, 1> list;
  list.InsertBack(token.Get());
  list.InsertBack(nullptr);
  list.InsertBack(token.Get());
  // One reference is the test's own and two are the list's: a pointer stored twice is counted
  // twice, and the null entry adds none.
  EXPECT_EQ(token->RefCount(), 3);
  list.Clear();
  EXPECT_EQ(token->RefCount(), 1);
  EXPECT_TRUE(list.IsEmpty());
  ASSERT_EQ(list.InsertBack(token.Get()), S_OK) << "usable after Clear";
}

}  // namespace
