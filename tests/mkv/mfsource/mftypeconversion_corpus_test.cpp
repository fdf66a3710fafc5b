// The conversion of the outputs' media types, both ways: where the platform converts a type and
// where it refuses it (the platform layer is told to refuse, as Wine 8 refuses everything but
// FORMAT_VideoInfo). Every type the builders make for the corpus's tracks must convert either way,
// and the source's own mapping must agree with the platform's on every attribute both set.
// (The playback test plays every corpus file both ways.)
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mkv/demux/demux_fixture.h"
#include "mkv/mfsource/mftypeconversion.h"
#include "mkv/mfsource/source_fixture.h"
#include "support/corpus.h"

namespace source_test {
namespace {

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Attributes the platform may set that the source's mapping leaves out (uncompressed layouts and
// display areas the pipeline derives itself).
bool OnlyThePlatformSets(REFGUID key) {
  return key == MF_MT_DEFAULT_STRIDE || key == MF_MT_GEOMETRIC_APERTURE || key == MF_MT_PAN_SCAN_APERTURE ||
         key == MF_MT_PAN_SCAN_ENABLED || key == MF_MT_MINIMUM_DISPLAY_APERTURE;
}

std::string GuidText(REFGUID g) {
  char text[64];
  std::snprintf(text, sizeof(text), "%08X-%04X-%04X", static_cast<unsigned>(g.Data1), g.Data2, g.Data3);
  return text;
}

class TypeConversionCorpusTest : public mf_test::MfTest {};

TEST_F(TypeConversionCorpusTest, EveryBuiltTypeConvertsBothWaysAndTheMappingsAgree) {
  int types = 0;
  for (const std::string& file : corpus::Files()) {
    SCOPED_TRACE(file);
    demux_test::OpenedDemux demux(ReadWholeFile(file));
    ASSERT_EQ(demux.openResult, S_OK);
    for (int o = 0; o < demux.core->GetOutputCount(); ++o) {
      for (int index = 0;; ++index) {
        CMediaType am;
        if (demux.core->GetOutput(o)->GetMediaType(index, &am) != S_OK) break;
        SCOPED_TRACE("output " + std::to_string(o) + " type " + std::to_string(index) + " format " +
                     GuidText(am.formattype));
        ++types;
        ComPtr<IMFMediaType> platformType, ownType;
        ASSERT_EQ(mfsource::CreateMediaTypeFromAMMediaType(am, &platformType), S_OK);
        ASSERT_EQ(MFCreateMediaType(&ownType), S_OK);
        ASSERT_EQ(mfsource::InitMediaTypeFromFormatBlock(ownType.Get(), am), S_OK);
        {
          PlatformConvertsOnlyVideoInfo likeWine8;
          ComPtr<IMFMediaType> refused;
          EXPECT_EQ(mfsource::CreateMediaTypeFromAMMediaType(am, &refused), S_OK);
        }

        // What the platform says, the source's mapping says too (where it sets the attribute).
        UINT32 count = 0;
        platformType->GetCount(&count);
        for (UINT32 i = 0; i < count; ++i) {
          GUID key;
          PROPVARIANT value;
          PropVariantInit(&value);
          ASSERT_EQ(platformType->GetItemByIndex(i, &key, &value), S_OK);
          BOOL same = FALSE;
          // CompareItem answers S_OK and FALSE for a missing key too: GetItem tells.
          HRESULT hr = ownType->GetItem(key, nullptr);
          if (SUCCEEDED(hr)) hr = ownType->CompareItem(key, value, &same);
          if (hr == MF_E_ATTRIBUTENOTFOUND)
            EXPECT_TRUE(OnlyThePlatformSets(key) || key == MF_MT_AM_FORMAT_TYPE) << GuidText(key) << " missing";
          else
            EXPECT_TRUE(same) << GuidText(key) << " differs";
          PropVariantClear(&value);
        }
        GUID major = GUID_NULL;
        EXPECT_EQ(ownType->GetGUID(MF_MT_MAJOR_TYPE, &major), S_OK);
        EXPECT_EQ(major, am.majortype);
      }
    }
  }
  EXPECT_GT(types, 20);
}

}  // namespace
}  // namespace source_test
