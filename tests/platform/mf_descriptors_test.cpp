// Stream descriptors with their media type handlers, and presentation descriptors: selection,
// attributes and Clone. Built natively and for Windows (run under Wine).
#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

ComPtr<IMFMediaType> NewType(REFGUID major) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(&type), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, major);
  return type;
}

// One media type per stream is enough, as the presentation test compares the descriptor objects
// and does not look at their types.
ComPtr<IMFStreamDescriptor> NewStream(DWORD id, REFGUID major) {
  ComPtr<IMFMediaType> type = NewType(major);
  IMFMediaType* types[] = {type.Get()};
  ComPtr<IMFStreamDescriptor> sd;
  EXPECT_EQ(MFCreateStreamDescriptor(id, 1, types, &sd), S_OK);
  return sd;
}

TEST(StreamDescriptor, AnswersItsIdentifierAndMediaTypes) {
  // Both types have the same content on purpose: only the pointer comparisons below can tell which
  // of the two objects the handler returned.
  ComPtr<IMFMediaType> first = NewType(MFMediaType_Audio), second = NewType(MFMediaType_Audio);
  IMFMediaType* types[] = {first.Get(), second.Get()};
  ComPtr<IMFStreamDescriptor> sd;
  // 259 does not fit in one byte; an identifier cut to eight bits would come back as 3.
  ASSERT_EQ(MFCreateStreamDescriptor(259, 2, types, &sd), S_OK);
  DWORD id = 0;
  ASSERT_EQ(sd->GetStreamIdentifier(&id), S_OK);
  EXPECT_EQ(id, 259u);

  ComPtr<IMFMediaTypeHandler> handler;
  ASSERT_EQ(sd->GetMediaTypeHandler(&handler), S_OK);
  DWORD count = 0;
  ASSERT_EQ(handler->GetMediaTypeCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(handler->GetMediaTypeByIndex(1, &type), S_OK);
  EXPECT_EQ(type.Get(), second.Get());
  // Two types have the indexes 0 and 1. The first index past them gives a code of its own, which
  // lets a caller list the types without asking for the count.
  EXPECT_EQ(handler->GetMediaTypeByIndex(2, &type), MF_E_NO_MORE_TYPES);

  // Supplying types does not choose one: there is no current type until SetCurrentMediaType is
  // called.
  EXPECT_EQ(handler->GetCurrentMediaType(&type), MF_E_NOT_INITIALIZED);
  ASSERT_EQ(handler->SetCurrentMediaType(first.Get()), S_OK);
  ASSERT_EQ(handler->GetCurrentMediaType(&type), S_OK);
  EXPECT_EQ(type.Get(), first.Get());
  GUID major = GUID_NULL;
  ASSERT_EQ(handler->GetMajorType(&major), S_OK);
  EXPECT_TRUE(major == MFMediaType_Audio);
}

TEST(PresentationDescriptor, SelectionAttributesAndIndependentClones) {
  // The identifiers are 1 and 2, but the presentation descriptor addresses its streams by index, 0
  // and 1. The two must not be mixed up in the calls below.
  ComPtr<IMFStreamDescriptor> video = NewStream(1, MFMediaType_Video), audio = NewStream(2, MFMediaType_Audio);
  IMFStreamDescriptor* streams[] = {video.Get(), audio.Get()};
  ComPtr<IMFPresentationDescriptor> pd;
  ASSERT_EQ(MFCreatePresentationDescriptor(2, streams, &pd), S_OK);
  DWORD count = 0;
  ASSERT_EQ(pd->GetStreamDescriptorCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  // Starts as TRUE so that the first call has to write FALSE for the check to pass.
  BOOL selected = TRUE;
  ComPtr<IMFStreamDescriptor> sd;
  for (DWORD i = 0; i < 2; ++i) {
    ASSERT_EQ(pd->GetStreamDescriptorByIndex(i, &selected, &sd), S_OK);
    EXPECT_FALSE(selected) << "streams start deselected";
    EXPECT_EQ(sd.Get(), streams[i]) << "in the order given";
  }
  EXPECT_EQ(pd->GetStreamDescriptorByIndex(2, &selected, &sd), E_INVALIDARG);
  // Index 1 is the audio stream, whose identifier is 2. The next call fails although a stream with
  // identifier 2 exists, because index 2 is past the end.
  ASSERT_EQ(pd->SelectStream(1), S_OK);
  EXPECT_EQ(pd->SelectStream(2), E_INVALIDARG);
  // Media Foundation counts time in units of 100 ns, so 50000000 is 5 seconds.
  ASSERT_EQ(pd->SetUINT64(MF_PD_DURATION, 50000000), S_OK);

  ComPtr<IMFPresentationDescriptor> clone;
  // The clone takes over the selection and the attributes as they are now; from here on each
  // descriptor keeps its own.
  ASSERT_EQ(pd->Clone(&clone), S_OK);
  ASSERT_EQ(clone->GetStreamDescriptorByIndex(1, &selected, &sd), S_OK);
  EXPECT_TRUE(selected);
  EXPECT_EQ(sd.Get(), audio.Get()) << "clones share the stream descriptors";
  UINT64 duration = 0;
  ASSERT_EQ(clone->GetUINT64(MF_PD_DURATION, &duration), S_OK);
  EXPECT_EQ(duration, 50000000u);

  // Changing the clone leaves the original as it was, and the other way round.
  ASSERT_EQ(clone->DeselectStream(1), S_OK);
  ASSERT_EQ(clone->SelectStream(0), S_OK);
  ASSERT_EQ(clone->SetUINT64(MF_PD_DURATION, 1), S_OK);
  // The clone now has video selected, audio deselected and a duration of 1. The original must
  // still show the reverse selection and its 50000000.
  ASSERT_EQ(pd->GetStreamDescriptorByIndex(0, &selected, &sd), S_OK);
  EXPECT_FALSE(selected);
  ASSERT_EQ(pd->GetStreamDescriptorByIndex(1, &selected, &sd), S_OK);
  EXPECT_TRUE(selected);
  ASSERT_EQ(pd->GetUINT64(MF_PD_DURATION, &duration), S_OK);
  EXPECT_EQ(duration, 50000000u);
  ASSERT_EQ(pd->DeselectStream(1), S_OK);
  ASSERT_EQ(clone->GetStreamDescriptorByIndex(0, &selected, &sd), S_OK);
  EXPECT_TRUE(selected);
}

}  // namespace
