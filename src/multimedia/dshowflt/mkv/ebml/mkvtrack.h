// The track record and its video, audio and content encoding settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvvar.h"

// MasteringMetadata (0x55D0 inside Colour): SMPTE ST 2086, CIE 1931 chromaticities and cd/m².
struct CMkvMasteringMetadata {
  CMkvFloat PrimaryRChromaticityX, PrimaryRChromaticityY;   // 0x55D1, 0x55D2
  CMkvFloat PrimaryGChromaticityX, PrimaryGChromaticityY;   // 0x55D3, 0x55D4
  CMkvFloat PrimaryBChromaticityX, PrimaryBChromaticityY;   // 0x55D5, 0x55D6
  CMkvFloat WhitePointChromaticityX, WhitePointChromaticityY;  // 0x55D7, 0x55D8
  CMkvFloat LuminanceMax, LuminanceMin;                     // 0x55D9, 0x55DA
};

// Colour (0x55B0 inside Video). The coding-independent code points of ITU-T H.273; a value not
// set is unspecified.
struct CMkvColour {
  bool present = false;
  CMkvUInt MatrixCoefficients;       // 0x55B1
  CMkvUInt BitsPerChannel;           // 0x55B2
  CMkvUInt ChromaSubsamplingHorz;    // 0x55B3
  CMkvUInt ChromaSubsamplingVert;    // 0x55B4
  CMkvUInt CbSubsamplingHorz;        // 0x55B5
  CMkvUInt CbSubsamplingVert;        // 0x55B6
  CMkvUInt ChromaSitingHorz;         // 0x55B7: 0 unspecified, 1 left collocated, 2 half
  CMkvUInt ChromaSitingVert;         // 0x55B8: 0 unspecified, 1 top collocated, 2 half
  CMkvUInt Range;                    // 0x55B9: 0 unspecified, 1 broadcast, 2 full, 3 by the others
  CMkvUInt TransferCharacteristics;  // 0x55BA
  CMkvUInt Primaries;                // 0x55BB
  CMkvUInt MaxCLL;                   // 0x55BC, cd/m²
  CMkvUInt MaxFALL;                  // 0x55BD, cd/m²
  bool hasMasteringMetadata = false;
  CMkvMasteringMetadata MasteringMetadata;  // 0x55D0
};

// Video (0xE0).
struct CMkvVideo {
  CMkvUInt FlagInterlaced;   // 0x9A
  CMkvUInt StereoMode;       // 0x53B8
  CMkvUInt PixelWidth;       // 0xB0
  CMkvUInt PixelHeight;      // 0xBA
  CMkvUInt DisplayWidth;     // 0x54B0
  CMkvUInt DisplayHeight;    // 0x54BA
  CMkvUInt DisplayUnit;      // 0x54B2
  CMkvUInt AspectRatioType;  // 0x54B3
  CMkvUInt ColourSpace;      // 0x2EB524, the payload as a big-endian number
  CMkvFloat GammaValue;      // 0x2FB523
  CMkvFloat FrameRate;       // 0x2383E3
  CMkvUInt FieldOrder;       // 0x9D: 0 progressive, 1 top first, 2 undetermined, 6 bottom first, 9/14 swapped
  CMkvColour Colour;         // 0x55B0
};

// Audio (0xE1).
struct CMkvAudio {
  CMkvFloat SamplingFrequency{8000.0};  // 0xB5, Hz
  CMkvFloat OutputSamplingFrequency;    // 0x78B5, Hz
  CMkvUInt Channels{1};                 // 0x9F
  CMkvByteArray ChannelPositions;       // 0x7D7B
  CMkvUInt BitDepth;                    // 0x6264
};

// ContentEncoding (0x6240 inside ContentEncodings 0x6D80).
struct CMkvContentEncoding {
  CMkvUInt ContentEncodingOrder{0};       // 0x5031
  CMkvUInt ContentEncodingScope{1};       // 0x5032: 1 frames, 2 codec private data
  CMkvUInt ContentEncodingType{0};        // 0x5033: 0 compression, 1 encryption
  CMkvUInt ContentCompAlgo{0};            // 0x4254 in ContentCompression 0x5034; 3 = header stripping
  CMkvByteArray ContentCompSettings;      // 0x4255 in 0x5034
  CMkvUInt ContentEncAlgo{0};             // 0x47E1 in ContentEncryption 0x5035
  CMkvByteArray ContentEncKeyID;          // 0x47E2 in 0x5035
  CMkvByteArray ContentSignature;         // 0x47E3 in 0x5035
  CMkvByteArray ContentSigKeyID;          // 0x47E4 in 0x5035
  CMkvUInt ContentSigAlgo{0};             // 0x47E5 in 0x5035
  CMkvUInt ContentSigHashAlgo{0};         // 0x47E6 in 0x5035
};

// ContentEncodingScope bits.
constexpr uint64_t kMkvScopeFrames = 1;
constexpr uint64_t kMkvScopeCodecPrivate = 2;

// ContentCompAlgo values.
constexpr uint64_t kMkvCompZlib = 0;
constexpr uint64_t kMkvCompBzlib = 1;
constexpr uint64_t kMkvCompLzo = 2;
constexpr uint64_t kMkvCompHeaderStripping = 3;

// The most bytes one frame or codec private may inflate to: data that inflates further is
// damaged (a frame is skipped), so a small crafted frame cannot make the reader allocate without
// bound.
constexpr size_t kMkvMaxInflatedSize = size_t{64} << 20;

// Whether this reader undoes the encoding: zlib and header stripping, and a ContentEncryption
// that encrypts nothing (ContentEncAlgo 0, a signature only). bzlib, LZO, other algorithms and
// encryption are not undone. An encoding of an unknown ContentEncodingType is passed over.
bool MkvContentEncodingDecodable(const CMkvContentEncoding& encoding);

// The track flags of Matroska v4 beside FlagEnabled and FlagDefault, in two bytes: a record is
// made for every TrackEntry of a file, and these are rarely set. FlagForced defaults to 0; the
// others have no default (unset: the file says nothing).
class CMkvTrackFlags {
 public:
  enum Flag : uint8_t {
    Forced = 1,            // 0x55AA
    HearingImpaired = 2,   // 0x55AB
    VisualImpaired = 4,    // 0x55AC
    Original = 8,          // 0x55AE
    Commentary = 16,       // 0x55AF
  };
  bool IsSet(Flag flag) const { return (m_set & flag) != 0; }
  bool Value(Flag flag) const { return (m_values & flag) != 0; }  // false when unset
  // Reads the element's unsigned value into `flag` (any nonzero value is 1).
  HRESULT Parse(Flag flag, CMkvElement& element);

 private:
  uint8_t m_set = 0;
  uint8_t m_values = 0;
};

// TrackEntry (0xAE).
struct CMkvTrackEntry {
  CMkvUInt TrackNumber;              // 0xD7
  CMkvUInt TrackUID;                 // 0x73C5
  CMkvUInt TrackType;                // 0x83
  CMkvUInt FlagEnabled{1};           // 0xB9
  CMkvUInt FlagDefault{1};           // 0x88
  CMkvUInt FlagLacing{1};            // 0x9C
  CMkvUInt MinCache;                 // 0x6DE7
  CMkvUInt MaxCache;                 // 0x6DF8
  CMkvWideString Name;               // 0x536E
  CMkvNarrowString Language;         // 0x22B59C, empty when absent (no "eng" default)
  CMkvByteArray CodecID;             // 0x86, the raw payload; compare with CodecID.TextEquals
  CMkvByteArray CodecPrivate;        // 0x63A2
  CMkvWideString CodecName;          // 0x258688
  CMkvWideString CodecSettings;      // 0x3A9697
  CMkvNarrowString CodecInfoURL;     // 0x3B4040
  CMkvNarrowString CodecDownloadURL; // 0x26B240
  CMkvUInt CodecDecodeAll;           // 0xAA
  CMkvUInt TrackOverlay;             // 0x6FAB
  CMkvUInt DefaultDuration;          // 0x23E383 (and 0x2383E3 directly in the entry), nanoseconds
  CMkvFloat TrackTimecodeScale;      // 0x23314F
  CMkvVideo Video;                   // 0xE0
  CMkvAudio Audio;                   // 0xE1
  CMkvList<CMkvContentEncoding> ContentEncodings;  // 0x6D80
  CMkvNarrowString LanguageBCP47;    // 0x22B59D, empty when absent; takes precedence over Language
  CMkvTrackFlags Flags;              // FlagForced and the accessibility and role flags
  CMkvUInt CodecDelay;               // 0x56AA, nanoseconds the decoder discards at the start
  CMkvUInt SeekPreRoll;              // 0x56BB, nanoseconds to decode before a seek target
  // Set at open, once the entry is read: CodecPrivate then holds the decoded bytes (the content
  // encodings of its scope undone). False when they could not be undone (an encoding this
  // reader does not undo, zlib data that is damaged or inflates past the cap, or no room left
  // in the file's record budget): the track cannot be described.
  bool codecPrivateDecoded = true;

  // Undoes, on `buffer`, every content encoding that covers `scopeMask`, from the highest
  // ContentEncodingOrder down: header stripping puts the stripped bytes back in front, zlib
  // inflates (to at most `maxSize` bytes). Returns true when the buffer holds the plain data
  // (also when no encoding applies); false when an encoding cannot be undone (see
  // MkvContentEncodingDecodable) or its data is damaged: the buffer's content is then not the
  // plain data and must not be used.
  bool ApplyContentEncodings(CMkvByteArray& buffer, uint64_t scopeMask, size_t maxSize = kMkvMaxInflatedSize) const;

  // Whether every content encoding of the track is one this reader undoes and its codec private
  // data was decoded: a track for which this is false is never delivered (its frames would be
  // delivered still encoded).
  bool ContentDecodable() const;

  // At open: undoes the codec private's content encodings in place and sets
  // codecPrivateDecoded. The inflated bytes may come to at most `maxSize`.
  void DecodeCodecPrivate(size_t maxSize);
};

// Tracks (0x1654AE6B).
struct CMkvTracks {
  CMkvList<CMkvTrackEntry> entries;
};
