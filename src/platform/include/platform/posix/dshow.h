// DirectShow data definitions for non-Windows hosts: the media type structure, the video and
// audio format blocks with their documented layouts, and the media type, subtype and format
// GUIDs. Only data: no DirectShow interface is declared here.
//
// The layouts are the platform's: natural alignment (REFERENCE_TIME aligned to 8), except the
// wave formats, which the platform packs to 2 bytes (WAVEFORMATEX is 18 bytes long).
#pragma once

#include "platform/posix/guid.h"
#include "platform/posix/types.h"

// ---- The media type ----------------------------------------------------------------------------

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  // Non-zero promises that every sample has the same size. lSampleSize is then that size in bytes;
  // otherwise readers shouldn't rely on it.
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Says which structure pbFormat points at, such as VIDEOINFOHEADER for FORMAT_VideoInfo. Check
  // both this GUID and cbFormat before casting the block, since the pointer itself carries no type
  // or size.
  GUID formattype;
  // Normally null. When it is set, the media type holds a reference that has to be released along
  // with it.
  IUnknown* pUnk;
  ULONG cbFormat;
  // By DirectShow convention this block comes from the COM task allocator and belongs to the media
  // type. Assigning one AM_MEDIA_TYPE to another copies only the pointer, so a copy that outlives
  // the source needs its own block of cbFormat bytes.
  BYTE* pbFormat;
};
using PAM_MEDIA_TYPE = AM_MEDIA_TYPE*;

// ---- Video format blocks -------------------------------------------------------------------------

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
// With this value three DWORD colour masks follow the header, so the format block must be larger
// than the header alone.
#define BI_BITFIELDS 3L

// 40 bytes without padding, and biSize holds that size. A colour table or codec data may follow,
// so the size of the whole block can't be taken from this structure.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // For uncompressed RGB the sign gives the row order: positive is bottom-up, negative is
  // top-down. Take the absolute value before computing sizes from it.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  // May be 0 for BI_RGB, where the size follows from the dimensions. Rows are padded to 4 bytes:
  // 101 pixels of 24 bits take 303 bytes, stored as 304.
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

// Blue comes first in memory, the reverse of the usual RGB order.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// 88 bytes: the two rectangles fill 0 to 31, the rates 32 to 39, AvgTimePerFrame starts at 40 and
// bmiHeader at 48. The 8-byte alignment of the time therefore adds no padding.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // In units of 100 ns, so 25 frames per second is 400000. It can be 0 when the rate is unknown;
  // check before dividing by it.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

// Matches VIDEOINFOHEADER up to AvgTimePerFrame, then inserts 24 bytes, which moves bmiHeader from
// offset 48 to 72. A block of one kind must not be read as the other, or the bitmap header comes
// out as garbage.
struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  // The shape of the whole picture, not of a pixel: 720x576 video shown as widescreen has 16 and 9
  // here.
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  // Two names for the same four bytes; writing one changes the other.
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

// The sequence header starts at offset 96, but sizeof is 104 because the structure is rounded up
// to 8-byte alignment. Sizes of real blocks should come from SIZE_MPEG1VIDEOINFO, not sizeof.
struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  // Counted in bytes, although the array below is declared in DWORDs.
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};

// Size of an MPEG video block up to and including its sequence header.
#define SIZE_MPEG1VIDEOINFO(pv) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (pv)->cbSequenceHeader)
// The header data starts at offset 132, so a 20-byte sequence header gives a block of 152 bytes.
// The macro trusts cbSequenceHeader; compare the result with cbFormat before reading that far.
#define SIZE_MPEG2VIDEOINFO(pv) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (pv)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(pv) ((const BYTE*)(pv)->bSequenceHeader)
// The cast to bytes matters here: indexing dwSequenceHeader directly would step four bytes at a
// time.
#define MPEG2_SEQUENCE_INFO(pv) ((const BYTE*)(pv)->dwSequenceHeader)

// MPEG2VIDEOINFO profiles and levels.
#define AM_MPEG2Profile_Simple 1
#define AM_MPEG2Profile_Main 2
#define AM_MPEG2Profile_SNRScalable 3
#define AM_MPEG2Profile_SpatiallyScalable 4
#define AM_MPEG2Profile_High 5
#define AM_MPEG2Level_Low 1
#define AM_MPEG2Level_Main 2
#define AM_MPEG2Level_High1440 3
#define AM_MPEG2Level_High 4

// ---- Audio format blocks (packed to 2 bytes, as on the platform) -------------------------------

#define WAVE_FORMAT_UNKNOWN 0x0000
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055
// The tag only says that the block is a WAVEFORMATEXTENSIBLE; the actual encoding is in its
// SubFormat.
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 2)

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  // For PCM this is nChannels * wBitsPerSample / 8, and nAvgBytesPerSec is that times the rate.
  // 16-bit stereo at 48000 Hz gives 4 and 192000.
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Bytes that follow this structure, not counting its own 18. It must cover the extra fields
  // before a block is read as one of the larger formats below.
  WORD cbSize;
};
using PWAVEFORMATEX = WAVEFORMATEX*;
using LPWAVEFORMATEX = WAVEFORMATEX*;

// 40 bytes with the 2-byte packing, so Format.cbSize is at least 22 (40 - 18).
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  // The format decides which name applies. For PCM it is wValidBitsPerSample, for example 24 valid
  // bits in a 32-bit container.
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  // One bit per speaker position; channels are interleaved in the order of the set bits, lowest
  // first.
  DWORD dwChannelMask;
  GUID SubFormat;
};
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;

// MPEG-1 audio layers 1 and 2 (format tag WAVE_FORMAT_MPEG).
struct MPEG1WAVEFORMAT {
  // The fields after it add 22 bytes, the cbSize of this format. Without the 2-byte packing
  // dwHeadBitrate would move from offset 20 and the layout would no longer match.
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};

// MPEG-1 audio layer 3 (format tag WAVE_FORMAT_MPEGLAYER3).
struct MPEGLAYER3WAVEFORMAT {
  // The fields after it add 12 bytes, which is MPEGLAYER3_WFX_EXTRA_BYTES, for 30 in all.
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};

#pragma pack(pop)

#define ACM_MPEG_LAYER1 0x0001
#define ACM_MPEG_LAYER2 0x0002
#define ACM_MPEG_LAYER3 0x0004
#define MPEGLAYER3_WFX_EXTRA_BYTES 12
#define MPEGLAYER3_ID_MPEG 1

// ---- GUIDs ------------------------------------------------------------------------------------------

// Major types.
DEFINE_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(MEDIATYPE_Text, 0x73747874, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIATYPE_AUXLine21Data, 0x670AEA80, 0x3A82, 0x11D0, 0xB7, 0x9B, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7);

// Format types.
DEFINE_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
DEFINE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
// Used for wave blocks whatever their tag, so a WAVEFORMATEXTENSIBLE is recognised by wFormatTag
// and cbSize, not by a format GUID of its own.
DEFINE_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_MPEGVideo, 0x05589F82, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_MPEG2Video, 0xE06D80E3, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);

// Subtypes.
DEFINE_GUID(MEDIASUBTYPE_None, 0xE436EB8E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB1, 0xE436EB78, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB4, 0xE436EB79, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB8, 0xE436EB7A, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB555, 0xE436EB7C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
// Not part of the consecutive Data1 values of the other RGB subtypes, so a test on that range
// misses it.
DEFINE_GUID(MEDIASUBTYPE_ARGB32, 0x773C9AC0, 0x3274, 0x11D0, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01);
DEFINE_GUID(MEDIASUBTYPE_MPEG1Payload, 0xE436EB81, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DEFINE_GUID(MEDIASUBTYPE_MPEG2_VIDEO, 0xE06D8026, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
// Data1 is the wave format tag, here WAVE_FORMAT_PCM. The value equals KSDATAFORMAT_SUBTYPE_PCM
// below, so the two compare equal.
DEFINE_GUID(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(MEDIASUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(MEDIASUBTYPE_Line21_BytePair, 0x6E8D4A22, 0x310C, 0x11D0, 0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67,
            0xA7);

// Sub-formats of WAVEFORMATEXTENSIBLE.
DEFINE_GUID(KSDATAFORMAT_SUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x00000003, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
            0x71);
