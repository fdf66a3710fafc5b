// Media Foundation data types, constants, result codes and attribute GUIDs for non-Windows hosts,
// with the names and values the platform documents.
#pragma once

#include "platform/posix/guid.h"
#include "platform/posix/propvariant.h"

using MFTIME = LONGLONG;
using MFWORKITEM_KEY = UINT64;

// ---- Start-up ----------------------------------------------------------------------------------
#define MF_SDK_VERSION 0x0002
#define MF_API_VERSION 0x0070
// Works out to 0x00020070: 0x0002 shifted into the high half, 0x0070 in the low half. This is the
// kind of value MFStartup takes as its Version.
#define MF_VERSION ((MF_SDK_VERSION << 16) | MF_API_VERSION)
#define MFSTARTUP_NOSOCKET 0x1
// An alias, not a second flag: both names are 1, so code cannot tell which one a caller used.
#define MFSTARTUP_LITE MFSTARTUP_NOSOCKET
#define MFSTARTUP_FULL 0

// ---- Result codes ------------------------------------------------------------------------------
#define MF_E_PLATFORM_NOT_INITIALIZED ((HRESULT)0xC00D36B0L)
// The cast matters where long has 64 bits: 0xC00D36B1L would then be a positive number, and
// comparing it with a negative 32-bit HRESULT of the same bits would be false.
#define MF_E_BUFFERTOOSMALL ((HRESULT)0xC00D36B1L)
#define MF_E_INVALIDREQUEST ((HRESULT)0xC00D36B2L)
#define MF_E_INVALIDSTREAMNUMBER ((HRESULT)0xC00D36B3L)
#define MF_E_INVALIDMEDIATYPE ((HRESULT)0xC00D36B4L)
#define MF_E_NOTACCEPTING ((HRESULT)0xC00D36B5L)
#define MF_E_NOT_INITIALIZED ((HRESULT)0xC00D36B6L)
#define MF_E_NO_MORE_TYPES ((HRESULT)0xC00D36B9L)
#define MF_E_UNSUPPORTED_SERVICE ((HRESULT)0xC00D36BAL)
#define MF_E_UNEXPECTED ((HRESULT)0xC00D36BBL)
#define MF_E_INVALIDTYPE ((HRESULT)0xC00D36BDL)
#define MF_E_INVALID_FILE_FORMAT ((HRESULT)0xC00D36BEL)
#define MF_E_INVALIDINDEX ((HRESULT)0xC00D36BFL)
#define MF_E_UNSUPPORTED_BYTESTREAM_TYPE ((HRESULT)0xC00D36C4L)
#define MF_E_UNSUPPORTED_TIME_FORMAT ((HRESULT)0xC00D36C5L)
#define MF_E_NO_SAMPLE_TIMESTAMP ((HRESULT)0xC00D36C8L)
#define MF_E_NO_SAMPLE_DURATION ((HRESULT)0xC00D36C9L)
#define MF_E_UNSUPPORTED_RATE ((HRESULT)0xC00D36D0L)
#define MF_E_OPERATION_CANCELLED ((HRESULT)0xC00D36EDL)
#define MF_E_BYTESTREAM_NOT_SEEKABLE ((HRESULT)0xC00D36EEL)
#define MF_E_CANNOT_PARSE_BYTESTREAM ((HRESULT)0xC00D36F0L)
#define MF_E_MEDIA_SOURCE_WRONGSTATE ((HRESULT)0xC00D3E9BL)
#define MF_E_THINNING_UNSUPPORTED ((HRESULT)0xC00D36D1L)
#define MF_E_REVERSE_UNSUPPORTED ((HRESULT)0xC00D36D2L)
#define MF_E_NOT_FOUND ((HRESULT)0xC00D36D5L)
// A success code: its top bit is clear, so SUCCEEDED accepts it and only an explicit comparison
// notices it. The failure with a similar name below has the top bit set.
#define MF_S_MULTIPLE_BEGIN ((HRESULT)0x000D36D8L)
#define MF_E_MULTIPLE_BEGIN ((HRESULT)0xC00D36D9L)
#define MF_E_MULTIPLE_SUBSCRIBERS ((HRESULT)0xC00D36DAL)
#define MF_E_ATTRIBUTENOTFOUND ((HRESULT)0xC00D36E6L)
#define MF_E_NO_EVENTS_AVAILABLE ((HRESULT)0xC00D3E80L)
#define MF_E_INVALID_STATE_TRANSITION ((HRESULT)0xC00D3E82L)
#define MF_E_END_OF_STREAM ((HRESULT)0xC00D3E84L)
// Also what work items get when they are queued outside a MFStartup/MFShutdown pair.
#define MF_E_SHUTDOWN ((HRESULT)0xC00D3E85L)
// Not from the Media Foundation range: facility 7 marks a wrapped Win32 error, here 0x7A, which is
// 122 (ERROR_INSUFFICIENT_BUFFER).
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)

// ---- Attributes --------------------------------------------------------------------------------
enum MF_ATTRIBUTE_TYPE {
  // The values are the PROPVARIANT type tags themselves, so an item's vt field can be compared
  // with these enumerators without a table.
  MF_ATTRIBUTE_UINT32 = VT_UI4,
  MF_ATTRIBUTE_UINT64 = VT_UI8,
  MF_ATTRIBUTE_DOUBLE = VT_R8,
  MF_ATTRIBUTE_GUID = VT_CLSID,
  MF_ATTRIBUTE_STRING = VT_LPWSTR,
  // A blob is a counted vector of bytes: 0x1000 | 0x11 = 0x1011. Testing for VT_UI1 alone would
  // miss it.
  MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
  MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

// Example with ours = {A, B} and theirs = {A}, A being equal in both: OUR_ITEMS fails because B is
// absent from theirs, THEIR_ITEMS passes, ALL_ITEMS fails, INTERSECTION passes since it looks at A
// alone, and SMALLER passes because the smaller set is theirs.
enum MF_ATTRIBUTES_MATCH_TYPE {
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
  MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
  MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
  MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

// ---- Events ------------------------------------------------------------------------------------
enum : DWORD {
  // The enum is unnamed with DWORD as its underlying type, so the enumerators convert to
  // MediaEventType without a cast.
  MEUnknown = 0,
  MEError = 1,
  MEExtendedType = 2,
  MENonFatalError = 3,
  MESourceUnknown = 200,
  // Start-up, seek, stop and pause come in pairs, one event for the source and one for a stream:
  // 201 with 202, 203 with 204, 207 with 208, 209 with 210. Mixing up a pair sends the event under
  // the wrong object's meaning.
  MESourceStarted = 201,
  MEStreamStarted = 202,
  MESourceSeeked = 203,
  MEStreamSeeked = 204,
  MENewStream = 205,
  MEUpdatedStream = 206,
  MESourceStopped = 207,
  MEStreamStopped = 208,
  MESourcePaused = 209,
  MEStreamPaused = 210,
  // Ends the presentation as a whole, while the next value ends a single stream. A source with two
  // streams therefore reports two stream ends but one presentation end.
  MEEndOfPresentation = 211,
  MEEndOfStream = 212,
  MEMediaSample = 213,
  // Reports a gap in a stream, so that a consumer can move on in time without waiting for a
  // sample.
  MEStreamTick = 214,
  MEStreamThinMode = 215,
  MEStreamFormatChanged = 216,
  MESourceRateChanged = 217,
  MEEndOfPresentationSegment = 218,
  MESourceCharacteristicsChanged = 219,
  MESourceRateChangeRequested = 220,
  MESourceMetadataChanged = 221,
};
using MediaEventType = DWORD;

// With this flag, GetEvent on an empty queue returns MF_E_NO_EVENTS_AVAILABLE at once; without it
// the call blocks until an event arrives.
#define MF_EVENT_FLAG_NO_WAIT 0x00000001

// ---- Work queues and asynchronous calls --------------------------------------------------------
#define MFASYNC_FAST_IO_PROCESSING_CALLBACK 0x00000001
// These are bits describing how a callback behaves. They share numbers with the queue identifiers
// below (0x1 is also the standard queue), so the two outputs of GetParameters must not be swapped.
#define MFASYNC_SIGNAL_CALLBACK 0x00000002
#define MFASYNC_BLOCKING_CALLBACK 0x00000004
#define MFASYNC_REPLY_CALLBACK 0x00000008
#define MFASYNC_LOCALIZE_REMOTE_CALLBACK 0x00000010
// From here on the values are queue identifiers, not bits: 0x3 names the I/O queue and is not a
// union of 0x1 and 0x2.
#define MFASYNC_CALLBACK_QUEUE_UNDEFINED 0x00000000
#define MFASYNC_CALLBACK_QUEUE_STANDARD 0x00000001
#define MFASYNC_CALLBACK_QUEUE_RT 0x00000002
#define MFASYNC_CALLBACK_QUEUE_IO 0x00000003
#define MFASYNC_CALLBACK_QUEUE_TIMER 0x00000004
#define MFASYNC_CALLBACK_QUEUE_MULTITHREADED 0x00000005
#define MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION 0x00000007

// ---- Sources, streams and rates ----------------------------------------------------------------
enum MFMEDIASOURCE_CHARACTERISTICS {
  // Single bits to be combined: a source that can seek and pause reports 0x2 | 0x4 = 0x6.
  // Combining enumerators of this plain enum gives an integer, so storing the result in the enum
  // type needs a cast.
  MFMEDIASOURCE_IS_LIVE = 0x1,
  MFMEDIASOURCE_CAN_SEEK = 0x2,
  MFMEDIASOURCE_CAN_PAUSE = 0x4,
  MFMEDIASOURCE_HAS_SLOW_SEEK = 0x8,
  MFMEDIASOURCE_HAS_MULTIPLE_PRESENTATIONS = 0x10,
  MFMEDIASOURCE_CAN_SKIPFORWARD = 0x20,
  MFMEDIASOURCE_CAN_SKIPBACKWARD = 0x40,
};

enum MFRATE_DIRECTION {
  // Sequential values rather than a sign: reverse is 1, not -1, so the enumerator cannot be
  // multiplied into a rate.
  MFRATE_FORWARD = 0,
  MFRATE_REVERSE = 1,
};

enum MF_OBJECT_TYPE {
  // Consecutive kinds, not flags. A byte stream is 1 here but 2 in MF_RESOLUTION_FLAGS, so the two
  // enums cannot be converted by a cast.
  MF_OBJECT_MEDIASOURCE = 0,
  MF_OBJECT_BYTESTREAM = 1,
  MF_OBJECT_INVALID = 2,
};

enum MF_RESOLUTION_FLAGS {
  // The low bits choose the wanted object and the matching behaviour, the bits from 0x10000 up the
  // access: a media source opened for reading is 0x00010001.
  MF_RESOLUTION_MEDIASOURCE = 0x00000001,
  MF_RESOLUTION_BYTESTREAM = 0x00000002,
  MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE = 0x00000010,
  // Leaves the byte stream open when resolution fails, so that the caller can offer the same
  // stream to another handler.
  MF_RESOLUTION_KEEP_BYTE_STREAM_ALIVE_ON_FAIL = 0x00000020,
  MF_RESOLUTION_READ = 0x00010000,
  MF_RESOLUTION_WRITE = 0x00020000,
};

// ---- Media types -------------------------------------------------------------------------------
#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x00000001
// IsEqual reports these bits for the parts that match. Two types with the same major type and
// subtype but different format data give 0x1 | 0x2 = 0x3, so a caller can accept a partial match
// by testing bits.
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x00000002
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x00000004
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x00000008

enum MFVideoInterlaceMode {
  // Value 1 has no enumerator: progressive starts at 2. Treating the attribute as a boolean would
  // therefore be wrong, as would counting up from unknown.
  MFVideoInterlace_Unknown = 0,
  MFVideoInterlace_Progressive = 2,
  MFVideoInterlace_FieldInterleavedUpperFirst = 3,
  MFVideoInterlace_FieldInterleavedLowerFirst = 4,
  MFVideoInterlace_FieldSingleUpper = 5,
  MFVideoInterlace_FieldSingleLower = 6,
  MFVideoInterlace_MixedInterlaceOrProgressive = 7,
};

// The packed UINT64 attributes hold the numerator in the high half, whereas this struct has it
// first in memory. On a little-endian host a byte copy between the two would swap the terms; use
// the ratio helpers or shifts.
struct MFRatio {
  DWORD Numerator;
  DWORD Denominator;
};

// A fixed-point number, value + fract / 65536. The fraction only ever adds: 1.5 is value 1 with
// fract 0x8000, and -1.5 is value -2 with fract 0x8000.
struct MFOffset {
  WORD fract;
  short value;
};

// Travels as the raw bytes of a blob attribute, so the order and width of the fields are part of
// the format and must stay as they are.
struct MFVideoArea {
  MFOffset OffsetX;
  MFOffset OffsetY;
  SIZE Area;
};

// ---- Byte streams ------------------------------------------------------------------------------
#define MFBYTESTREAM_IS_READABLE 0x00000001
// Capability bits: a stream that can be read and seeked has 0x1 | 0x4 = 0x5. Test single bits,
// since further ones may be set beside them.
#define MFBYTESTREAM_IS_WRITABLE 0x00000002
#define MFBYTESTREAM_IS_SEEKABLE 0x00000004
#define MFBYTESTREAM_IS_REMOTE 0x00000008
#define MFBYTESTREAM_IS_DIRECTORY 0x00000080
#define MFBYTESTREAM_HAS_SLOW_SEEK 0x00000100
#define MFBYTESTREAM_IS_PARTIALLY_DOWNLOADED 0x00000200
#define MFBYTESTREAM_SHARE_WRITE 0x00000400
#define MFBYTESTREAM_DOES_NOT_USE_NETWORK 0x00000800
// An argument of Seek, not a capability, although its value equals MFBYTESTREAM_IS_READABLE.
#define MFBYTESTREAM_SEEK_FLAG_CANCEL_PENDING_IO 0x00000001

// There is no origin at the end of the stream. To seek there, take the length first and seek from
// msoBegin.
enum MFBYTESTREAM_SEEK_ORIGIN {
  msoBegin = 0,
  msoCurrent = 1,
};

enum MF_FILE_ACCESSMODE {
  MF_ACCESSMODE_READ = 1,
  MF_ACCESSMODE_WRITE = 2,
  // The union of the two modes above, 1 | 2 = 3, so testing the read or the write bit works for it
  // too.
  MF_ACCESSMODE_READWRITE = 3,
};

// The open modes are alternatives and exclude one another: 3 is append, not a combination of 1 and
// 2. The file flags below are bits.
enum MF_FILE_OPENMODE {
  MF_OPENMODE_FAIL_IF_NOT_EXIST = 0,
  MF_OPENMODE_FAIL_IF_EXIST = 1,
  MF_OPENMODE_RESET_IF_EXIST = 2,
  MF_OPENMODE_APPEND_IF_EXIST = 3,
  MF_OPENMODE_DELETE_IF_EXIST = 4,
};

enum MF_FILE_FLAGS {
  MF_FILEFLAGS_NONE = 0x00000000,
  MF_FILEFLAGS_NOBUFFERING = 0x00000001,
  MF_FILEFLAGS_ALLOW_WRITE_SHARING = 0x00000002,
};

// ---- Major types -------------------------------------------------------------------------------
// The Media Foundation major types share their values with the DirectShow ones.
DEFINE_GUID(MFMediaType_Default, 0x81a412e6, 0x8103, 0x4b06, 0x85, 0x7f, 0x18, 0x62, 0x78, 0x10, 0x24, 0xac);
// Audio and video end in the same fixed tail as the four-character subtypes below, while script,
// image and binary form a family of their own that differs in the first field.
DEFINE_GUID(MFMediaType_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MFMediaType_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71);
DEFINE_GUID(MFMediaType_Script, 0x72178c22, 0xe45b, 0x11d5, 0xbc, 0x2a, 0x00, 0xb0, 0xd0, 0xf3, 0xf4, 0xab);
DEFINE_GUID(MFMediaType_Image, 0x72178c23, 0xe45b, 0x11d5, 0xbc, 0x2a, 0x00, 0xb0, 0xd0, 0xf3, 0xf4, 0xab);
DEFINE_GUID(MFMediaType_Binary, 0x72178c25, 0xe45b, 0x11d5, 0xbc, 0x2a, 0x00, 0xb0, 0xd0, 0xf3, 0xf4, 0xab);

// ---- Media type attributes ---------------------------------------------------------------------
DEFINE_GUID(MF_MT_MAJOR_TYPE, 0x48eba18e, 0xf8c9, 0x4687, 0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f);
// The keys are looked up by comparing whole GUIDs. One wrong digit causes no build error: reads
// then fail with MF_E_ATTRIBUTENOTFOUND, and helpers such as MFGetAttributeUINT32 silently give
// their default.
DEFINE_GUID(MF_MT_SUBTYPE, 0xf7e34c9a, 0x42e8, 0x4714, 0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5);
DEFINE_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT, 0xc9173739, 0x5e56, 0x461c, 0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9,
            0x5f);
DEFINE_GUID(MF_MT_FIXED_SIZE_SAMPLES, 0xb8ebefaf, 0xb718, 0x4e04, 0xb0, 0xa9, 0x11, 0x67, 0x75, 0xe3, 0x32, 0x1b);
DEFINE_GUID(MF_MT_COMPRESSED, 0x3afd0cee, 0x18f2, 0x4ba5, 0xa1, 0x10, 0x8b, 0xea, 0x50, 0x2e, 0x1f, 0x92);
DEFINE_GUID(MF_MT_SAMPLE_SIZE, 0xdad3ab78, 0x1990, 0x408b, 0xbc, 0xe2, 0xeb, 0xa6, 0x73, 0xda, 0xcc, 0x10);
DEFINE_GUID(MF_MT_WRAPPED_TYPE, 0x4d3f7b23, 0xd02f, 0x4e6c, 0x9b, 0xee, 0xe4, 0xbf, 0x2c, 0x6c, 0x69, 0x5d);
DEFINE_GUID(MF_MT_AM_FORMAT_TYPE, 0x73d1072d, 0x1870, 0x4174, 0xa0, 0x63, 0x29, 0xff, 0x4f, 0xf6, 0xc1, 0x1e);
// Format bytes that have no attribute of their own. A DirectShow format block that
// MFInitMediaTypeFromAMMediaType does not convert field by field ends up here whole.
DEFINE_GUID(MF_MT_USER_DATA, 0xb6bc765f, 0x4c3b, 0x40a4, 0xbd, 0x51, 0x25, 0x35, 0xb6, 0x6f, 0xe0, 0x9d);
DEFINE_GUID(MF_MT_MPEG_SEQUENCE_HEADER, 0x3c036de7, 0x3ad0, 0x4c9e, 0x92, 0x16, 0xee, 0x6d, 0x6a, 0xc2, 0x1c, 0xb3);
DEFINE_GUID(MF_MT_MPEG_START_TIME_CODE, 0x91f67885, 0x4333, 0x4280, 0x97, 0xcd, 0xbd, 0x5a, 0x6c, 0x03, 0xa0, 0x6e);
DEFINE_GUID(MF_MT_MPEG2_PROFILE, 0xad76a80b, 0x2d5c, 0x4e0b, 0xb3, 0x75, 0x64, 0xe5, 0x20, 0x13, 0x70, 0x36);
DEFINE_GUID(MF_MT_MPEG2_LEVEL, 0x96f66574, 0x11c5, 0x4015, 0x86, 0x66, 0xbf, 0xf5, 0x16, 0x43, 0x6d, 0xa7);
DEFINE_GUID(MF_MT_MPEG2_FLAGS, 0x31e3991d, 0xf701, 0x4b2f, 0xb4, 0x26, 0x8a, 0xe3, 0xbd, 0xa9, 0xe0, 0x4b);
// One UINT64 with the width in the high half: 1920 x 1080 is stored as 0x0000078000000438. Setting
// it as two UINT32 items would not be readable by MFGetAttributeSize.
DEFINE_GUID(MF_MT_FRAME_SIZE, 0x1652c33d, 0xd6b2, 0x4012, 0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d);
// A packed ratio of frames per second, numerator high: 30000/1001 is 0x00007530000003E9. Keeping
// the fraction avoids the rounding of 29.97.
DEFINE_GUID(MF_MT_FRAME_RATE, 0xc459a2e8, 0x3d2c, 0x4e44, 0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0);
// The shape of one pixel, not of the picture. For 720 x 576 shown at 16:9 it is 64:45, because 720
// * 64 / 45 = 1024 and 1024:576 is 16:9.
DEFINE_GUID(MF_MT_PIXEL_ASPECT_RATIO, 0xc6376a1e, 0x8d0a, 0x4027, 0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6);
DEFINE_GUID(MF_MT_INTERLACE_MODE, 0xe2724bb8, 0xe676, 0x4806, 0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd);
// A signed stride kept in a UINT32 item, negative for bottom-up images: -2560 is stored as
// 0xFFFFF600. Cast to a signed 32-bit type before widening or doing arithmetic.
DEFINE_GUID(MF_MT_DEFAULT_STRIDE, 0x644b4e48, 0x1e02, 0x4516, 0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6);
// Counted in bits per second, while the audio rate MF_MT_AUDIO_AVG_BYTES_PER_SECOND counts bytes;
// copying between them needs a factor of 8.
DEFINE_GUID(MF_MT_AVG_BITRATE, 0x20332624, 0xfb0d, 0x4d9e, 0xbd, 0x0d, 0xcb, 0xf6, 0x78, 0x6c, 0x10, 0x2e);
DEFINE_GUID(MF_MT_AVG_BIT_ERROR_RATE, 0x799cabd6, 0x3508, 0x4db4, 0xa3, 0xc7, 0x56, 0x9c, 0xd5, 0x33, 0xde, 0xb1);
// The three aperture keys hold an MFVideoArea as a blob, so a reader should check the blob's size
// before using it.
DEFINE_GUID(MF_MT_GEOMETRIC_APERTURE, 0x66758743, 0x7e5f, 0x400d, 0x98, 0x0a, 0xaa, 0x85, 0x96, 0xc8, 0x56, 0x96);
DEFINE_GUID(MF_MT_MINIMUM_DISPLAY_APERTURE, 0xd7388766, 0x18fe, 0x48c6, 0xa1, 0x77, 0xee, 0x89, 0x48, 0x67, 0xc8,
            0xc4);
DEFINE_GUID(MF_MT_PAN_SCAN_APERTURE, 0x79614dde, 0x9187, 0x48fb, 0xb8, 0xc7, 0x4d, 0x52, 0x68, 0x9d, 0xe6, 0x49);
// Switches the pan and scan rectangle on; the aperture above may be present without being in use.
DEFINE_GUID(MF_MT_PAN_SCAN_ENABLED, 0x4b7f6bc3, 0x8b13, 0x40b2, 0xa9, 0x93, 0xab, 0xf6, 0x30, 0xb8, 0x20, 0x4e);
DEFINE_GUID(MF_MT_AUDIO_NUM_CHANNELS, 0x37e48bf5, 0x645e, 0x4c5b, 0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a);
DEFINE_GUID(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0x5faeeae7, 0x0290, 0x4c31, 0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d,
            0xba);
DEFINE_GUID(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0x1aab75c8, 0xcfef, 0x451c, 0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17,
            0x31);
// For PCM this is channels * bits / 8, and the byte rate follows from it: stereo at 16 bits gives
// 4, and 48000 samples per second give 192000 bytes. The items are stored separately, so changing
// one means updating the others.
DEFINE_GUID(MF_MT_AUDIO_BLOCK_ALIGNMENT, 0x322de230, 0x9eeb, 0x43bd, 0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d);
DEFINE_GUID(MF_MT_AUDIO_BITS_PER_SAMPLE, 0xf2deb57f, 0x40fa, 0x4764, 0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69);
// The significant bits inside the container given by MF_MT_AUDIO_BITS_PER_SAMPLE: 24-bit samples
// in 32-bit words have 24 here and 32 there.
DEFINE_GUID(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, 0xd9bf8d6a, 0x9530, 0x4b7c, 0x9d, 0xdf, 0xff, 0x6f, 0xd5, 0x8b, 0xbd,
            0x06);
DEFINE_GUID(MF_MT_AUDIO_SAMPLES_PER_BLOCK, 0xaab15aac, 0xe13a, 0x4995, 0x92, 0x22, 0x50, 0x1e, 0xa1, 0x5c, 0x68, 0x77);
// One bit per speaker position, so the number of set bits should agree with the channel count: 0x3
// is front left and right, 0x3F has six bits for 5.1.
DEFINE_GUID(MF_MT_AUDIO_CHANNEL_MASK, 0x55fb5765, 0x644a, 0x4caf, 0x84, 0x79, 0x93, 0x89, 0x83, 0xbb, 0x15, 0x88);
DEFINE_GUID(MF_MT_AUDIO_PREFER_WAVEFORMATEX, 0xa901aaba, 0xe037, 0x458a, 0xbd, 0xf6, 0x54, 0x5b, 0xe2, 0x07, 0x40,
            0x42);

DEFINE_GUID(MF_MT_AAC_PAYLOAD_TYPE, 0xbfbabe79, 0x7434, 0x4d1c, 0x94, 0xf0, 0x72, 0xa3, 0xb9, 0xe1, 0x71, 0x88);
DEFINE_GUID(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 0x7632f0e6, 0x9538, 0x4d61, 0xac, 0xda, 0xea, 0x29, 0xc8,
            0xc1, 0x44, 0x56);
// The colour keys hold the numbers of the enums below as UINT32 items. A missing item and the
// value 0 both mean that the property is not known.
DEFINE_GUID(MF_MT_VIDEO_PRIMARIES, 0xdbfbe4d7, 0x0740, 0x4ee0, 0x81, 0x92, 0x85, 0x0a, 0xb0, 0xe2, 0x19, 0x35);
DEFINE_GUID(MF_MT_TRANSFER_FUNCTION, 0x5fb0fce9, 0xbe5c, 0x4935, 0xa8, 0x11, 0xec, 0x83, 0x8f, 0x8e, 0xed, 0x93);
DEFINE_GUID(MF_MT_YUV_MATRIX, 0x3e23d450, 0x2c75, 0x4d25, 0xa0, 0x0e, 0xb9, 0x16, 0x70, 0xd1, 0x23, 0x27);
DEFINE_GUID(MF_MT_VIDEO_NOMINAL_RANGE, 0xc21b8ee5, 0xb956, 0x4071, 0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11);
DEFINE_GUID(MF_MT_VIDEO_CHROMA_SITING, 0x65df2370, 0xc773, 0x4c33, 0xaa, 0x64, 0x84, 0x3e, 0x06, 0x8e, 0xfb, 0x0c);
DEFINE_GUID(MF_MT_CUSTOM_VIDEO_PRIMARIES, 0x47537213, 0x8cfb, 0x4722, 0xaa, 0x34, 0xfb, 0xc9, 0xe2, 0x4d, 0x77, 0xb8);

// The actual colour volume (MF_MT_CUSTOM_VIDEO_PRIMARIES): CIE 1931 x, y of red, green, blue, white.
struct MT_CUSTOM_VIDEO_PRIMARIES {
  // Stored as a blob of eight consecutive floats, so the order is fixed. Formats that list the
  // primaries as green, blue, red need reordering before they are copied here.
  float fRx, fRy, fGx, fGy, fBx, fBy, fWx, fWy;
};

// Colour description values (MF_MT_VIDEO_PRIMARIES, _TRANSFER_FUNCTION, _YUV_MATRIX,
// _VIDEO_NOMINAL_RANGE, _VIDEO_CHROMA_SITING).
enum MFVideoPrimaries {
  // The numbering belongs to the platform and is not the one video bitstreams and Matroska carry.
  // BT.709 is 2 here but 1 there, although BT.2020 is 9 in both, so a direct cast seems to work
  // for some files and mislabels others.
  MFVideoPrimaries_Unknown = 0,
  MFVideoPrimaries_reserved = 1,
  MFVideoPrimaries_BT709 = 2,
  MFVideoPrimaries_BT470_2_SysM = 3,
  MFVideoPrimaries_BT470_2_SysBG = 4,
  MFVideoPrimaries_SMPTE170M = 5,
  MFVideoPrimaries_SMPTE240M = 6,
  MFVideoPrimaries_EBU3213 = 7,
  MFVideoPrimaries_SMPTE_C = 8,
  MFVideoPrimaries_BT2020 = 9,
  MFVideoPrimaries_XYZ = 10,
  MFVideoPrimaries_DCI_P3 = 11,
  MFVideoPrimaries_ACES = 12,
};
enum MFVideoTransferFunction {
  // These values also need a mapping: the SMPTE ST 2084 curve is 15 here and 16 in bitstream
  // numbering, and HLG is 16 here and 18 there. An unmapped 16 would turn one HDR curve into the
  // other.
  MFVideoTransFunc_Unknown = 0,
  MFVideoTransFunc_10 = 1,
  MFVideoTransFunc_18 = 2,
  MFVideoTransFunc_20 = 3,
  MFVideoTransFunc_22 = 4,
  MFVideoTransFunc_709 = 5,
  MFVideoTransFunc_240M = 6,
  MFVideoTransFunc_sRGB = 7,
  MFVideoTransFunc_28 = 8,
  MFVideoTransFunc_Log_100 = 9,
  MFVideoTransFunc_Log_316 = 10,
  MFVideoTransFunc_709_sym = 11,
  MFVideoTransFunc_2020_const = 12,
  MFVideoTransFunc_2020 = 13,
  MFVideoTransFunc_26 = 14,
  MFVideoTransFunc_2084 = 15,
  MFVideoTransFunc_HLG = 16,
};
enum MFVideoTransferMatrix {
  // BT.709 happens to be 1 in both numberings, but BT.2020 non-constant luminance is 9 in a
  // bitstream and 4 or 5 here, chosen by bit depth.
  MFVideoTransferMatrix_Unknown = 0,
  MFVideoTransferMatrix_BT709 = 1,
  MFVideoTransferMatrix_BT601 = 2,
  MFVideoTransferMatrix_SMPTE240M = 3,
  MFVideoTransferMatrix_BT2020_10 = 4,
  MFVideoTransferMatrix_BT2020_12 = 5,
};
enum MFNominalRange {
  // Values 1 and 2 have two names each, so a switch cannot list both names of a pair. Matroska's
  // range element uses the reverse, 1 for broadcast and 2 for full range, so copying its number
  // would exchange the two.
  MFNominalRange_Unknown = 0,
  MFNominalRange_Normal = 1,
  MFNominalRange_Wide = 2,
  MFNominalRange_0_255 = 1,
  MFNominalRange_16_235 = 2,
  MFNominalRange_48_208 = 3,
  MFNominalRange_64_127 = 4,
};
enum MFVideoChromaSubsampling {
  // The first four nonzero values are bits and the later names are unions of them: MPEG2 is 0x4 |
  // 0x1 = 0x5, DV_PAL is 0x4 | 0x2 = 0x6, Cosited is 0x4 | 0x2 | 0x1 = 0x7. MPEG1 is the single
  // bit 0x1 under a second name.
  MFVideoChromaSubsampling_Unknown = 0,
  MFVideoChromaSubsampling_ProgressiveChroma = 0x8,
  MFVideoChromaSubsampling_Horizontally_Cosited = 0x4,
  MFVideoChromaSubsampling_Vertically_Cosited = 0x2,
  MFVideoChromaSubsampling_Vertically_AlignedChromaPlanes = 0x1,
  MFVideoChromaSubsampling_MPEG2 = 0x5,
  MFVideoChromaSubsampling_MPEG1 = 0x1,
  MFVideoChromaSubsampling_DV_PAL = 0x6,
  MFVideoChromaSubsampling_Cosited = 0x7,
};

// ---- Subtypes ----------------------------------------------------------------------------------
// Four-character codes and wave format tags as {code-0000-0010-8000-00AA00389B71}.
#define MKV_MF_FOURCC_GUID(name, code) \
  DEFINE_GUID(name, code, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71)
// The code is the four characters read as a little-endian number: H, 2, 6, 4 are the bytes 48 32
// 36 34, giving 0x34363248. Writing the characters in reading order would produce a different
// subtype.
MKV_MF_FOURCC_GUID(MFVideoFormat_H264, 0x34363248);
MKV_MF_FOURCC_GUID(MFVideoFormat_HEVC, 0x43564548);
MKV_MF_FOURCC_GUID(MFVideoFormat_HEVC_ES, 0x53564548);
MKV_MF_FOURCC_GUID(MFVideoFormat_MPG1, 0x3147504d);
MKV_MF_FOURCC_GUID(MFVideoFormat_M4S2, 0x3253344d);
MKV_MF_FOURCC_GUID(MFVideoFormat_MP4V, 0x5634504d);
MKV_MF_FOURCC_GUID(MFVideoFormat_VP80, 0x30385056);
MKV_MF_FOURCC_GUID(MFVideoFormat_VP90, 0x30395056);
MKV_MF_FOURCC_GUID(MFVideoFormat_AV1, 0x31305641);
MKV_MF_FOURCC_GUID(MFVideoFormat_MJPG, 0x47504a4d);
// For audio the first field is the wFormatTag of a wave format, zero-extended to 32 bits. A tag
// found in a WAVEFORMATEX can thus be turned into a subtype by filling in that field alone.
MKV_MF_FOURCC_GUID(MFAudioFormat_PCM, 0x00000001);
MKV_MF_FOURCC_GUID(MFAudioFormat_Float, 0x00000003);
MKV_MF_FOURCC_GUID(MFAudioFormat_DTS, 0x00000008);
MKV_MF_FOURCC_GUID(MFAudioFormat_MPEG, 0x00000050);
MKV_MF_FOURCC_GUID(MFAudioFormat_MP3, 0x00000055);
MKV_MF_FOURCC_GUID(MFAudioFormat_AAC, 0x00001610);
MKV_MF_FOURCC_GUID(MFAudioFormat_ADTS, 0x00001600);
MKV_MF_FOURCC_GUID(MFAudioFormat_ALAC, 0x00006c61);
MKV_MF_FOURCC_GUID(MFAudioFormat_Opus, 0x0000704f);
MKV_MF_FOURCC_GUID(MFAudioFormat_FLAC, 0x0000f1ac);
#undef MKV_MF_FOURCC_GUID
// The subtypes from here on do not follow the four-character pattern, so they are spelled out in
// full and cannot be derived from a code or a format tag.
DEFINE_GUID(MFVideoFormat_H264_ES, 0x3f40f4f0, 0x5622, 0x4ff8, 0xb6, 0xd8, 0xa1, 0x7a, 0x58, 0x4b, 0xee, 0x5e);
DEFINE_GUID(MFVideoFormat_MPEG2, 0xe06d8026, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);
DEFINE_GUID(MFAudioFormat_Dolby_AC3, 0xe06d802c, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);
DEFINE_GUID(MFAudioFormat_Dolby_DDPlus, 0xa7fb87af, 0x2d02, 0x42fb, 0xa4, 0xd4, 0x05, 0xcd, 0x93, 0x84, 0x3b, 0xdd);
DEFINE_GUID(MFAudioFormat_DTS_RAW, 0xe06d8033, 0xdb46, 0x11cf, 0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea);
DEFINE_GUID(MFAudioFormat_DTS_HD, 0xa2e58eb7, 0x0fa9, 0x48bb, 0xa4, 0x0c, 0xfa, 0x0e, 0x15, 0x6d, 0x06, 0x45);
DEFINE_GUID(MFAudioFormat_Vorbis, 0x8d2fd10b, 0x5841, 0x4a6b, 0x89, 0x05, 0x58, 0x8f, 0xec, 0x1a, 0xde, 0xd9);

// ---- Sample attributes -------------------------------------------------------------------------
DEFINE_GUID(MFSampleExtension_CleanPoint, 0x9cdf01d8, 0xa0f0, 0x43ba, 0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a);
// Differs from the clean point key in one digit, d9 against d8, so take care when copying either
// value.
DEFINE_GUID(MFSampleExtension_Discontinuity, 0x9cdf01d9, 0xa0f0, 0x43ba, 0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72,
            0x8a);
// Carries the object a consumer passed with its sample request back on the delivered sample, which
// lets it match answers to requests.
DEFINE_GUID(MFSampleExtension_Token, 0x8294da66, 0xf328, 0x4805, 0xb5, 0x51, 0x00, 0xde, 0xb4, 0xc5, 0x7a, 0x61);

// ---- Descriptor, event, byte stream and service attributes -------------------------------------
DEFINE_GUID(MF_PD_DURATION, 0x6c990d33, 0xbb8e, 0x477a, 0x85, 0x98, 0x0d, 0x5d, 0x96, 0xfc, 0xd8, 0x8a);
DEFINE_GUID(MF_SD_LANGUAGE, 0x00af2180, 0xbdc2, 0x423c, 0xab, 0xca, 0xf5, 0x03, 0x59, 0x3b, 0xc1, 0x21);
DEFINE_GUID(MF_SD_STREAM_NAME, 0x4f1b099d, 0xd314, 0x41e5, 0xa7, 0x81, 0x7f, 0xef, 0xaa, 0x4c, 0x50, 0x1f);
DEFINE_GUID(MF_SD_MUTUALLY_EXCLUSIVE, 0x023ef79c, 0x388d, 0x487f, 0xac, 0x17, 0x69, 0x6c, 0xd6, 0xe3, 0xc6, 0xf5);
// Goes with a started event when the source resumed from its current position, since the request
// itself then names no start time.
DEFINE_GUID(MF_EVENT_SOURCE_ACTUAL_START, 0xa8cc55a9, 0x6b31, 0x419f, 0x84, 0x5d, 0xff, 0xb3, 0x51, 0xa2, 0x43, 0x4b);
// Optional for readers: MFCreateFile sets it to the URL, but a stream made from an application's
// IStream has none unless the application adds it.
DEFINE_GUID(MF_BYTESTREAM_ORIGIN_NAME, 0xfc358288, 0x3cb6, 0x460c, 0xa4, 0x24, 0xb6, 0x68, 0x12, 0x60, 0x37, 0x5a);
DEFINE_GUID(MF_BYTESTREAM_CONTENT_TYPE, 0xfc358289, 0x3cb6, 0x460c, 0xa4, 0x24, 0xb6, 0x68, 0x12, 0x60, 0x37, 0x5a);
// Unlike the keys above, this names a service: it is passed to GetService to obtain the rate
// interfaces and is not looked up in an attribute store.
DEFINE_GUID(MF_RATE_CONTROL_SERVICE, 0x866fa297, 0xb802, 0x4bf8, 0x9d, 0xc9, 0x5e, 0x3b, 0x6a, 0x9f, 0x53, 0xc9);
