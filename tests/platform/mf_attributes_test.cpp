// Attribute stores and media types: every value kind, the failure codes callers test for, copy
// and comparison. Built natively and for Windows (run under Wine).
#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// Arbitrary keys for the tests.
MKV_DEFINE_GUID(kKeyA, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);
MKV_DEFINE_GUID(kKeyB, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02);
MKV_DEFINE_GUID(kKeyC, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03);
MKV_DEFINE_GUID(kKeyD, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04);
MKV_DEFINE_GUID(kKeyE, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x05);
MKV_DEFINE_GUID(kKeyF, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x06);
MKV_DEFINE_GUID(kKeyG, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x07);
// No test stores anything under this key, so a lookup with it has to miss. It differs from the
// other keys in the first field as well as in the last byte.
MKV_DEFINE_GUID(kMissing, 0x99999999, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x00);

// The 4 is only an initial capacity, not a limit: the first test puts seven items in such a store
// and counts all of them. EXPECT is used because gtest's ASSERT macros cannot appear in a function
// that returns a value.
ComPtr<IMFAttributes> NewAttributes() {
  ComPtr<IMFAttributes> attributes;
  EXPECT_EQ(MFCreateAttributes(&attributes, 4), S_OK);
  return attributes;
}

TEST(Attributes, EveryValueKindRoundTripsWithItsType) {
  ComPtr<IMFAttributes> a = NewAttributes();
  const BYTE blob[] = {9, 8, 7};
  WideString text = Wide("text");
  ComPtr<Token> token = Token::Create();
  ASSERT_EQ(a->SetUINT32(kKeyA, 7), S_OK);
  // The value needs more than 32 bits. A store that kept only the low half would give back
  // 0x23456789 and fail the comparison below.
  ASSERT_EQ(a->SetUINT64(kKeyB, 0x123456789ull), S_OK);
  ASSERT_EQ(a->SetDouble(kKeyC, 2.5), S_OK);
  ASSERT_EQ(a->SetGUID(kKeyD, MFMediaType_Video), S_OK);
  ASSERT_EQ(a->SetString(kKeyE, text.c_str()), S_OK);
  ASSERT_EQ(a->SetBlob(kKeyF, blob, 3), S_OK);
  ASSERT_EQ(a->SetUnknown(kKeyG, token.Get()), S_OK);
  // One reference belongs to the local pointer and one to the store. The count must be back at 1
  // once the item is deleted near the end of the test.
  EXPECT_EQ(token->RefCount(), 2) << "the store holds a reference";

  struct Kind {
    GUID key;
    MF_ATTRIBUTE_TYPE type;
  };
  // Types are looked up by key and not by position, so the order of the rows matters only for the
  // index printed on a failure.
  const Kind kinds[] = {{kKeyA, MF_ATTRIBUTE_UINT32}, {kKeyB, MF_ATTRIBUTE_UINT64}, {kKeyC, MF_ATTRIBUTE_DOUBLE},
                        {kKeyD, MF_ATTRIBUTE_GUID},   {kKeyE, MF_ATTRIBUTE_STRING}, {kKeyF, MF_ATTRIBUTE_BLOB},
                        {kKeyG, MF_ATTRIBUTE_IUNKNOWN}};
  UINT32 count = 0;
  ASSERT_EQ(a->GetCount(&count), S_OK);
  EXPECT_EQ(count, 7u);
  for (UINT32 i = 0; i < 7; ++i) {
    MF_ATTRIBUTE_TYPE type;
    ASSERT_EQ(a->GetItemType(kinds[i].key, &type), S_OK);
    EXPECT_EQ(type, kinds[i].type) << i;
  }

  UINT32 u32 = 0;
  UINT64 u64 = 0;
  double d = 0;
  GUID g = GUID_NULL;
  EXPECT_EQ(a->GetUINT32(kKeyA, &u32), S_OK);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(a->GetUINT64(kKeyB, &u64), S_OK);
  EXPECT_EQ(u64, 0x123456789ull);
  EXPECT_EQ(a->GetDouble(kKeyC, &d), S_OK);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(a->GetGUID(kKeyD, &g), S_OK);
  EXPECT_TRUE(g == MFMediaType_Video);
  ComPtr<IUnknown> back;
  EXPECT_EQ(a->GetUnknown(kKeyG, IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  // COM identity makes this comparison valid: asking an object for IUnknown gives the same pointer
  // each time.
  EXPECT_EQ(back.Get(), static_cast<IUnknown*>(token.Get()));
  // GetUnknown handed out a reference of its own. It has to be given back here, or the count after
  // DeleteItem would be 2 instead of 1.
  back.Reset();

  // Wrong kind and missing key are told apart.
  EXPECT_EQ(a->GetUINT64(kKeyA, &u64), MF_E_INVALIDTYPE);
  EXPECT_EQ(a->GetUINT32(kKeyB, &u32), MF_E_INVALIDTYPE);
  EXPECT_EQ(a->GetUINT32(kMissing, &u32), MF_E_ATTRIBUTENOTFOUND);
  // With a null value pointer GetItem is a plain existence check: the return code alone says
  // whether the key is present.
  EXPECT_EQ(a->GetItem(kMissing, nullptr), MF_E_ATTRIBUTENOTFOUND);
  EXPECT_EQ(a->GetItem(kKeyA, nullptr), S_OK);

  // Setting an existing key replaces its value, kind included, without adding an item.
  ASSERT_EQ(a->SetUINT64(kKeyA, 9), S_OK);
  EXPECT_EQ(a->GetUINT64(kKeyA, &u64), S_OK);
  EXPECT_EQ(u64, 9u);
  a->GetCount(&count);
  EXPECT_EQ(count, 7u);

  // Items are listed in the order they were first set.
  GUID key;
  // Replacing the value of kKeyA must not move it. Had it gone to the end of the list, kKeyB would
  // now be at index 0 and not at 1. The null pointer skips the value, as only the key is of
  // interest.
  ASSERT_EQ(a->GetItemByIndex(1, &key, nullptr), S_OK);
  EXPECT_TRUE(key == kKeyB);
  PROPVARIANT value;
  PropVariantInit(&value);
  // Seven items have the indexes 0 to 6, so 7 is the first one out of range.
  EXPECT_EQ(a->GetItemByIndex(7, &key, &value), E_INVALIDARG);

  ASSERT_EQ(a->DeleteItem(kKeyG), S_OK);
  EXPECT_EQ(token->RefCount(), 1) << "deleting the item releases it";
  ASSERT_EQ(a->DeleteAllItems(), S_OK);
  a->GetCount(&count);
  EXPECT_EQ(count, 0u);
}

TEST(Attributes, StringsAndBlobsHonourTheBufferSize) {
  ComPtr<IMFAttributes> a = NewAttributes();
  WideString text = Wide("abcde");
  ASSERT_EQ(a->SetString(kKeyA, text.c_str()), S_OK);
  UINT32 length = 0;
  // The reported length leaves out the terminator, while the buffer sizes passed to GetString
  // count it. "abcde" therefore has length 5 but needs a buffer of 6, and a buffer of 5 is
  // refused.
  ASSERT_EQ(a->GetStringLength(kKeyA, &length), S_OK);
  EXPECT_EQ(length, 5u);
  WCHAR buffer[8] = {};
  EXPECT_EQ(a->GetString(kKeyA, buffer, 5, &length), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(a->GetString(kKeyA, buffer, 6, &length), S_OK);  // the terminator fits exactly
  EXPECT_EQ(WideString(buffer), text);
  LPWSTR allocated = nullptr;
  // This variant allocates the buffer itself and passes ownership to the caller, who must free it
  // with CoTaskMemFree. The length again excludes the terminator.
  ASSERT_EQ(a->GetAllocatedString(kKeyA, &allocated, &length), S_OK);
  EXPECT_EQ(WideString(allocated), text);
  EXPECT_EQ(length, 5u);
  CoTaskMemFree(allocated);

  const BYTE blob[] = {1, 2, 3, 4};
  ASSERT_EQ(a->SetBlob(kKeyB, blob, 4), S_OK);
  UINT32 size = 0;
  ASSERT_EQ(a->GetBlobSize(kKeyB, &size), S_OK);
  EXPECT_EQ(size, 4u);
  BYTE out[4] = {};
  // Blobs have no terminator, so the size is exact: four bytes fit a buffer of 4, and 3 is one too
  // few.
  EXPECT_EQ(a->GetBlob(kKeyB, out, 3, &size), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(a->GetBlob(kKeyB, out, 4, &size), S_OK);
  EXPECT_EQ(out[3], 4);
  UINT8* copy = nullptr;
  ASSERT_EQ(a->GetAllocatedBlob(kKeyB, &copy, &size), S_OK);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(copy[0], 1);
  CoTaskMemFree(copy);
  // The size queries check the kind too: a blob has a size but no string length, and the key being
  // present does not help.
  EXPECT_EQ(a->GetStringLength(kKeyB, &length), MF_E_INVALIDTYPE);
}

TEST(Attributes, SetItemRefusesKindsTheStoreDoesNotHold) {
  ComPtr<IMFAttributes> a = NewAttributes();
  PROPVARIANT value;
  PropVariantInit(&value);
  // VT_I8 is a signed 64-bit integer. The store's 64-bit kind is the unsigned VT_UI8, so the value
  // is refused rather than converted.
  value.vt = VT_I8;
  value.hVal.QuadPart = 1;
  EXPECT_EQ(a->SetItem(kKeyA, value), MF_E_INVALIDTYPE);
  // The same variable is given a new tag. VT_UI4 is the variant type behind MF_ATTRIBUTE_UINT32,
  // so the same key now accepts it.
  value.vt = VT_UI4;
  value.ulVal = 3;
  EXPECT_EQ(a->SetItem(kKeyA, value), S_OK);
}

TEST(Attributes, CopyAllItemsReplacesAndCompareHonoursTheMatchType) {
  ComPtr<IMFAttributes> ours = NewAttributes(), theirs = NewAttributes();
  ours->SetUINT32(kKeyA, 1);
  ours->SetUINT32(kKeyB, 2);
  theirs->SetUINT32(kKeyC, 3);
  // The object called is the source and the argument is the destination. theirs goes from {C:3} to
  // {A:1, B:2}.
  ASSERT_EQ(ours->CopyAllItems(theirs.Get()), S_OK);
  UINT32 count = 0, value = 0;
  theirs->GetCount(&count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(theirs->GetUINT32(kKeyC, &value), MF_E_ATTRIBUTENOTFOUND) << "the destination is emptied first";
  ours->SetUINT32(kKeyA, 5);
  EXPECT_EQ(theirs->GetUINT32(kKeyA, &value), S_OK);
  EXPECT_EQ(value, 1u) << "copies are independent";

  // ours {A:5, B:2, C:9}; theirs {A:1, B:2}.
  ours->SetUINT32(kKeyC, 9);
  struct Case {
    MF_ATTRIBUTES_MATCH_TYPE type;
    bool match;
  };
  // A is in both stores with different values, 5 against 1, and that alone defeats each of the
  // five match types. C, which only ours has, would also fail MATCH_OUR_ITEMS and MATCH_ALL_ITEMS.
  const Case differing[] = {{MF_ATTRIBUTES_MATCH_OUR_ITEMS, false},    {MF_ATTRIBUTES_MATCH_THEIR_ITEMS, false},
                            {MF_ATTRIBUTES_MATCH_ALL_ITEMS, false},    {MF_ATTRIBUTES_MATCH_INTERSECTION, false},
                            {MF_ATTRIBUTES_MATCH_SMALLER, false}};
  for (const Case& c : differing) {
    // Starts as the opposite of the expected answer, so a Compare that returned S_OK without
    // writing a result would be noticed.
    BOOL result = TRUE;
    ASSERT_EQ(ours->Compare(theirs.Get(), c.type, &result), S_OK);
    EXPECT_EQ(result != FALSE, c.match) << c.type;
  }
  // ours {A:1, B:2, C:9}; theirs {A:1, B:2}: theirs is contained in ours.
  ours->SetUINT32(kKeyA, 1);
  // The extra item C in ours decides the rows. MATCH_OUR_ITEMS and MATCH_ALL_ITEMS look for C in
  // theirs and fail. MATCH_THEIR_ITEMS and MATCH_INTERSECTION look only at A and B, which agree.
  // MATCH_SMALLER takes the store with fewer items, here theirs with two against three, and so
  // gives the same answer as MATCH_THEIR_ITEMS.
  const Case contained[] = {{MF_ATTRIBUTES_MATCH_OUR_ITEMS, false},  {MF_ATTRIBUTES_MATCH_THEIR_ITEMS, true},
                           {MF_ATTRIBUTES_MATCH_ALL_ITEMS, false},  {MF_ATTRIBUTES_MATCH_INTERSECTION, true},
                           {MF_ATTRIBUTES_MATCH_SMALLER, true}};
  for (const Case& c : contained) {
    // The expected answer changes from row to row here, so the starting value is derived from it
    // to stay its opposite.
    BOOL result = !c.match;
    ASSERT_EQ(ours->Compare(theirs.Get(), c.type, &result), S_OK);
    EXPECT_EQ(result != FALSE, c.match) << c.type;
  }
}

TEST(MediaType, MajorTypeCompressionAndEquality) {
  ComPtr<IMFMediaType> a, b;
  ASSERT_EQ(MFCreateMediaType(&a), S_OK);
  ASSERT_EQ(MFCreateMediaType(&b), S_OK);
  GUID major;
  // A new media type has no major type yet, and the getter passes on the same code that an
  // attribute store gives for a missing key.
  EXPECT_EQ(a->GetMajorType(&major), MF_E_ATTRIBUTENOTFOUND);
  BOOL compressed = FALSE;
  ASSERT_EQ(a->IsCompressedFormat(&compressed), S_OK);
  EXPECT_TRUE(compressed) << "without MF_MT_ALL_SAMPLES_INDEPENDENT a type counts as compressed";
  a->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  ASSERT_EQ(a->IsCompressedFormat(&compressed), S_OK);
  EXPECT_FALSE(compressed);

  for (IMFMediaType* t : {a.Get(), b.Get()}) {
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    // The subtype only has to be some GUID that both types share, so a test key will do.
    t->SetGUID(MF_MT_SUBTYPE, kKeyA);
  }
  ASSERT_EQ(a->GetMajorType(&major), S_OK);
  EXPECT_TRUE(major == MFMediaType_Audio);
  // a received this attribute further up. Without it on b as well, the two types would hold
  // different attributes and IsEqual could not report them as fully equal.
  b->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  DWORD flags = 0;
  EXPECT_EQ(a->IsEqual(b.Get(), &flags), S_OK);
  // S_OK goes with all four flags being set; if one of them is missing the answer is S_FALSE, as
  // below.
  const DWORD all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                    MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
  EXPECT_EQ(flags, all);
  // Only the subtype changes. S_FALSE is a success code, so the flags are filled in and show which
  // part differs: the major types still agree, the format types do not. A caller that tests the
  // result with SUCCEEDED would take these types for equal.
  b->SetGUID(MF_MT_SUBTYPE, kKeyB);
  EXPECT_EQ(a->IsEqual(b.Get(), &flags), S_FALSE);
  EXPECT_TRUE(flags & MF_MEDIATYPE_EQUAL_MAJOR_TYPES);
  EXPECT_FALSE(flags & MF_MEDIATYPE_EQUAL_FORMAT_TYPES);
}

}  // namespace
