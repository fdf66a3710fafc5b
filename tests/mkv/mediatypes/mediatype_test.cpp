// CMediaType's ownership rules and ConvertToVideoInfo.
#include "mkv/mediatypes/mediatype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "mkv/mediatypes/videoinfo_convert.h"
#include "track_fixture.h"

using namespace mediatype_test;

namespace {

// Counts references, so the tests can see pUnk being given and released.
struct CountingUnknown : IUnknown {
  // Starts at 1 for the test itself, so the count stays above zero while media types take and drop
  // their own references.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts and does not delete, because the object lives on the test's stack. It must
  // therefore be declared before the media types that point to it, so that they are destroyed
  // first.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

// Writes the same rising bytes that Filled yields, so blocks can be compared with Filled(size).
// Values wrap after 255. A failed ASSERT here leaves only this helper; the calling test goes on.
void Fill(CMediaType& type, ULONG size, uint8_t first = 1) {
  BYTE* block = type.AllocFormatBuffer(size);
  ASSERT_NE(block, nullptr);
  for (ULONG i = 0; i < size; ++i) block[i] = static_cast<BYTE>(first + i);
}

}  // namespace

TEST(CMediaType, FreshValueAndSampleSize) {
  CMediaType type;
  EXPECT_EQ(type.majortype, GUID_NULL);
  EXPECT_EQ(type.subtype, GUID_NULL);
  EXPECT_EQ(type.formattype, GUID_NULL);
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.bTemporalCompression, FALSE);
  EXPECT_EQ(type.lSampleSize, 1u);
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
  EXPECT_EQ(type.pUnk, nullptr);

  // Zero means variable-sized samples: it clears the flag but leaves lSampleSize at 1 and does not
  // store the 0.
  type.SetSampleSize(0);
  EXPECT_EQ(type.bFixedSizeSamples, FALSE);
  EXPECT_EQ(type.lSampleSize, 1u);
  type.SetSampleSize(256000);
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.lSampleSize, 256000u);
}

TEST(CMediaType, FormatBufferReuseGrowAndShrink) {
  CMediaType type;
  Fill(type, 8);
  BYTE* first = type.pbFormat;
  EXPECT_EQ(type.AllocFormatBuffer(8), first);  // same size: same block, same contents
  EXPECT_EQ(Range(type, 0, 8), Filled(8));

  ASSERT_NE(type.ReallocFormatBuffer(12), nullptr);
  EXPECT_EQ(type.cbFormat, 12u);
  EXPECT_EQ(Range(type, 0, 8), Filled(8));  // old bytes kept at the front
  // Shrinking keeps the front of the block, so bytes 1 to 4 must survive both reallocations.
  ASSERT_NE(type.ReallocFormatBuffer(4), nullptr);
  EXPECT_EQ(Range(type, 0, 4), Filled(4));

  // On allocation failure a smaller request keeps the old block; a larger one gets null.
  platform::FailNextTaskAllocations(1);
  EXPECT_EQ(type.AllocFormatBuffer(2), type.pbFormat);
  // The block still counts 4 bytes, not the 2 asked for. A caller must take the size from cbFormat
  // after the call and not assume its own request.
  EXPECT_EQ(type.cbFormat, 4u);
  platform::FailNextTaskAllocations(1);
  // The null reports the failure only; the type still owns its old 4-byte block, as the next two
  // checks show. Code that took null to mean an empty type would be wrong here.
  EXPECT_EQ(type.AllocFormatBuffer(64), nullptr);
  EXPECT_EQ(type.cbFormat, 4u);
  EXPECT_EQ(Range(type, 0, 4), Filled(4));

  // Here null is the normal result, so a null return means failure only when the requested size
  // was not zero.
  EXPECT_EQ(type.AllocFormatBuffer(0), nullptr);  // no block: nothing left allocated
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
}

TEST(CMediaType, CopyAssignmentAndSelfAssignment) {
  CountingUnknown unknown;
  CMediaType source;
  source.majortype = MEDIATYPE_Video;
  source.formattype = FORMAT_VideoInfo;
  // Setting the field directly takes no reference, so the next line adds the one that source's
  // destructor will release. The count is then 2: the test's and source's.
  source.pUnk = &unknown;
  unknown.AddRef();
  Fill(source, 16);

  {
    CMediaType copy(source);
    EXPECT_EQ(copy.majortype, MEDIATYPE_Video);
    EXPECT_NE(copy.pbFormat, source.pbFormat);  // its own block
    EXPECT_EQ(Range(copy, 0, 16), Filled(16));
    // The copy shares the object behind pUnk and adds a reference, 2 to 3, whereas the format
    // block is duplicated. Sharing the block would make both destructors free it.
    EXPECT_EQ(unknown.refs, 3u);

    BYTE* block = copy.pbFormat;
    copy = copy;  // self-assignment keeps everything
    // The same address shows that the block was not even reallocated. An assignment that freed its
    // old block before copying would lose the source here, since both are one object.
    EXPECT_EQ(copy.pbFormat, block);
    EXPECT_EQ(unknown.refs, 3u);
  }
  EXPECT_EQ(unknown.refs, 2u);  // the copy released its reference

  // A failed block copy: every field but the block.
  CMediaType target;
  platform::FailNextTaskAllocations(1);
  target = source;
  EXPECT_EQ(target.majortype, MEDIATYPE_Video);
  EXPECT_EQ(target.formattype, FORMAT_VideoInfo);
  // Assignment returns no error, so a lost block shows only in these fields. Size and pointer are
  // cleared together, which keeps the type consistent and destructible.
  EXPECT_EQ(target.cbFormat, 0u);
  EXPECT_EQ(target.pbFormat, nullptr);

  AM_MEDIA_TYPE plain{};
  platform::FailNextTaskAllocations(1);
  EXPECT_EQ(CopyMediaType(&plain, &source), E_OUTOFMEMORY);
  EXPECT_EQ(plain.cbFormat, 0u);
  // CopyMediaType took a reference to pUnk although it reported E_OUTOFMEMORY. A plain
  // AM_MEDIA_TYPE has no destructor, so the reference must be given back by hand.
  plain.pUnk->Release();
}

TEST(CMediaType, FourccGuid) {
  const GUID avc = FourccGuid(FourccFromText("AVC1"));
  // The first character lands in the lowest byte: A is 0x41, V 0x56, C 0x43 and the digit 1 is
  // 0x31. Wave tags go through the same function, which is why tag 1 gives the PCM subtype below.
  EXPECT_EQ(avc.Data1, 0x31435641u);
  EXPECT_EQ(avc, FourccGuid(MAKEFOURCC('A', 'V', 'C', '1')));
  EXPECT_EQ(FourccGuid(WAVE_FORMAT_PCM), MEDIASUBTYPE_PCM);
}

// ---- ConvertToVideoInfo -----------------------------------------------------------------------

namespace {

// A VIDEOINFOHEADER2 block of `size` bytes with recognisable header fields and a bitmap header
// with the given bit count, compression, biSize and biClrUsed.
CMediaType Vih2Type(ULONG size, WORD bitCount, DWORD compression, DWORD biSize = 40, DWORD clrUsed = 0) {
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.SetFormatType(&FORMAT_VideoInfo2);
  // At least the whole structure is allocated, even for a smaller size, so that the header writes
  // below stay inside the block. The shortening has to come last for the same reason.
  BYTE* block = type.AllocZeroedFormat(std::max<ULONG>(size, sizeof(VIDEOINFOHEADER2)));
  auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(block);
  vih2->rcSource = {1, 2, 640, 480};
  vih2->rcTarget = {3, 4, 320, 240};
  vih2->dwBitRate = 1234567;
  vih2->AvgTimePerFrame = 400000;
  vih2->dwPictAspectRatioX = 16;
  vih2->dwPictAspectRatioY = 9;
  vih2->bmiHeader = {biSize, 640, 480, 1, bitCount, compression, 0, 0, 0, clrUsed, 0};
  // Bytes past the header hold their own offset, cut to 8 bits: 112 at offset 112, and 0 again at
  // 256. A copy from the wrong place therefore shows up in the comparisons.
  for (ULONG i = sizeof(VIDEOINFOHEADER2); i < size; ++i) block[i] = static_cast<BYTE>(i);
  if (size < sizeof(VIDEOINFOHEADER2)) type.ReallocFormatBuffer(size);  // a block cut short
  return type;
}

// Offset plus count must not exceed the size of the bytes given; nothing here checks it.
Bytes Tail(const Bytes& from, size_t offset, size_t count) { return Bytes(from.begin() + offset, from.begin() + offset + count); }

}  // namespace

TEST(ConvertToVideoInfo, PlainVideoInfoIsCopiedAndTheAliasRelabelled) {
  CMediaType source;
  source.SetFormatType(&FORMAT_VideoInfo);
  Fill(source, 88);
  CMediaType target;
  ASSERT_EQ(ConvertToVideoInfo(&source, &target), S_OK);
  EXPECT_EQ(Range(target, 0, 88), Range(source, 0, 88));

  source.SetFormatType(&FORMAT_VideoInfoLayout);
  // The target still holds the first conversion's block, so this also covers converting into a
  // type that is already in use.
  ASSERT_EQ(ConvertToVideoInfo(&source, &target), S_OK);
  EXPECT_EQ(target.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(Range(target, 0, 88), Range(source, 0, 88));
}

TEST(ConvertToVideoInfo, VideoInfo2DropsTheExtendedFields) {
  CMediaType source = Vih2Type(112, 24, FourccFromText("H264"));
  CMediaType target;
  ASSERT_EQ(ConvertToVideoInfo(&source, &target), S_OK);
  EXPECT_EQ(target.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(target.majortype, MEDIATYPE_Video);
  ASSERT_EQ(target.cbFormat, 88u);
  EXPECT_EQ(Range(target, 0, 48), Range(source, 0, 48));   // rectangles, rates, frame time
  // The 24 bytes between offsets 48 and 72 exist only in the larger header. Leaving them out moves
  // the bitmap header from 72 to 48 and the size from 112 to 88.
  EXPECT_EQ(Range(target, 48, 40), Range(source, 72, 40));  // bitmap header
}

TEST(ConvertToVideoInfo, ExtraBytesFollowTheBitmapHeaderWithinBothBlocks) {
  struct Case {
    const char* what;
    ULONG size;
    WORD bitCount;
    DWORD compression, biSize, clrUsed;
    size_t copied;  // bytes copied from source offset 112 to target offset 88
  };
  // The copied count is the smaller of what the header announces and what the source holds. A
  // biSize of 240 announces 200 extra bytes but 8 are held, so 8 are copied. A palette takes 4
  // bytes per colour: 16 colours give 64, and a biClrUsed of 0 at 8 bits means 256 colours, or
  // 1024 bytes.
  const Case cases[] = {
      {"bit masks", 112 + 12, 16, BI_BITFIELDS, 40, 0, 12},
      {"extended header", 112 + 20, 24, FourccFromText("H264"), 40 + 20, 0, 20},
      {"extended header announced longer than held", 112 + 8, 24, FourccFromText("H264"), 40 + 200, 0, 8},
      {"palette from biClrUsed", 112 + 64, 8, BI_RGB, 40, 16, 64},
      {"full palette when biClrUsed is 0", 112 + 1024, 8, BI_RGB, 40, 0, 1024},
      {"palette longer than held", 112 + 10, 8, BI_RGB, 40, 0, 10},
      {"header without extra announced", 112 + 16, 24, FourccFromText("H264"), 40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMediaType source = Vih2Type(c.size, c.bitCount, c.compression, c.biSize, c.clrUsed);
    CMediaType target;
    ASSERT_EQ(ConvertToVideoInfo(&source, &target), S_OK);
    // The target shrinks by the same 24 bytes whatever was copied. In the last case it is 104
    // bytes long although no extra bytes are taken over.
    ASSERT_EQ(target.cbFormat, c.size - 24);
    const Bytes all = Range(target, 0, target.cbFormat);
    EXPECT_EQ(Range(target, 88, c.copied), Range(source, 112, c.copied));
    // Whatever lies behind the copied bytes must be zero, so uninitialised memory cannot pass for
    // a palette or header data.
    EXPECT_EQ(Tail(all, 88 + c.copied, all.size() - 88 - c.copied), Bytes(all.size() - 88 - c.copied, 0));
  }
}

TEST(ConvertToVideoInfo, Mpeg2VideoMovesTheSequenceHeaderBehindTheBitmapHeader) {
  CMediaType source = Vih2Type(132 + 30, 24, FourccFromText("AVC1"));
  source.SetFormatType(&FORMAT_MPEG2Video);
  // Vih2Type filled everything from offset 112 with its pattern, this length field included, so it
  // must be set afterwards. The sequence header starts at 132, which leaves exactly 30 bytes for
  // it.
  reinterpret_cast<MPEG2VIDEOINFO*>(source.pbFormat)->cbSequenceHeader = 30;
  CMediaType target;
  ASSERT_EQ(ConvertToVideoInfo(&source, &target), S_OK);
  EXPECT_EQ(target.formattype, FORMAT_VideoInfo);
  ASSERT_EQ(target.cbFormat, 88u + 30);
  // biSize grows from 40 to 70 so that it covers the sequence header, which is how a reader of the
  // plain format learns that extra bytes follow.
  EXPECT_EQ(U32(target, kVihBmi + kBmiSize), 40u + 30);
  EXPECT_EQ(Range(target, 0, 48), Range(source, 0, 48));
  EXPECT_EQ(Range(target, 88, 30), Range(source, 132, 30));
  EXPECT_EQ(I32(target, kVihBmi + kBmiWidth), 640);
}

TEST(ConvertToVideoInfo, ConvertsInPlace) {
  CMediaType type = Vih2Type(112, 24, FourccFromText("H264"));
  // Source and target are the same object, so the old block has to stay readable until the new one
  // is filled. The frame time below would be lost otherwise.
  ASSERT_EQ(ConvertToVideoInfo(&type, &type), S_OK);
  EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
  EXPECT_EQ(type.cbFormat, 88u);
  EXPECT_EQ(I64(type, kVihAvgTime), 400000);
}

TEST(ConvertToVideoInfo, Refusals) {
  CMediaType target;
  // A marker: every refusal that follows must leave it alone, which is checked before the
  // allocation failure at the end.
  target.majortype = MEDIATYPE_Audio;

  CMediaType wave;
  wave.SetFormatType(&FORMAT_WaveFormatEx);
  Fill(wave, 18);
  EXPECT_EQ(ConvertToVideoInfo(&wave, &target), E_INVALIDARG);

  AM_MEDIA_TYPE noBlock{};
  noBlock.formattype = FORMAT_VideoInfo2;
  EXPECT_EQ(ConvertToVideoInfo(&noBlock, &target), E_POINTER);
  noBlock.formattype = FORMAT_MPEG2Video;
  EXPECT_EQ(ConvertToVideoInfo(&noBlock, &target), E_POINTER);

  // Blocks shorter than their structure are refused instead of read past their end.
  CMediaType shortVih2 = Vih2Type(100, 24, 0);
  EXPECT_EQ(ConvertToVideoInfo(&shortVih2, &target), E_INVALIDARG);
  // 120 bytes would be enough for a VIDEOINFOHEADER2 of 112, but the MPEG-2 structure needs 132
  // before its sequence header. Each format has to be measured against its own minimum.
  CMediaType shortMpeg2 = Vih2Type(120, 24, 0);
  shortMpeg2.SetFormatType(&FORMAT_MPEG2Video);
  EXPECT_EQ(ConvertToVideoInfo(&shortMpeg2, &target), E_INVALIDARG);
  EXPECT_EQ(target.majortype, MEDIATYPE_Audio);  // unchanged

  CMediaType source = Vih2Type(112, 24, 0);
  platform::FailNextTaskAllocations(1);
  EXPECT_EQ(ConvertToVideoInfo(&source, &target), E_OUTOFMEMORY);
}
