// Matroska element IDs as written in the file (length marker bits included).
#pragma once

#include <cstdint>

namespace mkvid {

// EBML header
constexpr uint32_t EBML = 0x1A45DFA3, EBMLVersion = 0x4286, EBMLReadVersion = 0x42F7, EBMLMaxIDLength = 0x42F2,
                   EBMLMaxSizeLength = 0x42F3, DocType = 0x4282, DocTypeVersion = 0x4287,
                   DocTypeReadVersion = 0x4285;
// Segment and its level-1 children
constexpr uint32_t Segment = 0x18538067, SeekHead = 0x114D9B74, Info = 0x1549A966, Tracks = 0x1654AE6B,
                   Cues = 0x1C53BB6B, Attachments = 0x1941A469, Chapters = 0x1043A770, Tags = 0x1254C367,
                   Cluster = 0x1F43B675;
// SeekHead
constexpr uint32_t Seek = 0x4DBB, SeekID = 0x53AB, SeekPosition = 0x53AC;
// Info
constexpr uint32_t SegmentUID = 0x73A4, PrevUID = 0x3CB923, NextUID = 0x3EB923, SegmentFilename = 0x7384,
                   PrevFilename = 0x3C83AB, NextFilename = 0x3E83BB, TimecodeScale = 0x2AD7B1, Duration = 0x4489,
                   DateUTC = 0x4461, Title = 0x7BA9, MuxingApp = 0x4D80, WritingApp = 0x5741;
// Tracks
constexpr uint32_t TrackEntry = 0xAE, TrackNumber = 0xD7, TrackUID = 0x73C5, TrackType = 0x83,
                   FlagEnabled = 0xB9, FlagDefault = 0x88, FlagLacing = 0x9C, MinCache = 0x6DE7,
                   MaxCache = 0x6DF8, Name = 0x536E, Language = 0x22B59C, CodecID = 0x86, CodecPrivate = 0x63A2,
                   CodecName = 0x258688, CodecSettings = 0x3A9697, CodecInfoURL = 0x3B4040,
                   CodecDownloadURL = 0x26B240, CodecDecodeAll = 0xAA, TrackOverlay = 0x6FAB,
                   DefaultDuration = 0x23E383, DefaultDurationAlt = 0x2383E3, TrackTimecodeScale = 0x23314F;
// Track flags and the language tag of Matroska v4
constexpr uint32_t LanguageBCP47 = 0x22B59D, FlagForced = 0x55AA, FlagHearingImpaired = 0x55AB,
                   FlagVisualImpaired = 0x55AC, FlagOriginal = 0x55AE, FlagCommentary = 0x55AF;
// Both belong to TrackEntry and hold nanoseconds, not timecode ticks, so TimecodeScale does not
// apply to them. CodecDelay is the delay the codec adds, to be taken off the track's timestamps;
// SeekPreRoll is how much must be decoded ahead of a seek target before the output is right, as
// with Opus. The leading bits of an ID give its length: 0x56 is 0101 0110 in binary, its first set
// bit is the second, so the ID takes two bytes. Those bits stay in the constant: stripped of its
// marker, 0x56AA would read 0x16AA and no longer match the IDs that the parsers compare in full.
constexpr uint32_t CodecDelay = 0x56AA, SeekPreRoll = 0x56BB;
// Video
constexpr uint32_t Video = 0xE0, FlagInterlaced = 0x9A, StereoMode = 0x53B8, PixelWidth = 0xB0,
                   PixelHeight = 0xBA, DisplayWidth = 0x54B0, DisplayHeight = 0x54BA, DisplayUnit = 0x54B2,
                   AspectRatioType = 0x54B3, ColourSpace = 0x2EB524, GammaValue = 0x2FB523, FrameRate = 0x2383E3;
// A child of Video that tells which field of an interlaced frame comes first; it means something
// only when FlagInterlaced marks the track as interlaced. The top bit of 0x9D is set, so the ID is
// a single byte. Its neighbours in number need not share its parent: 0x9A is also in Video, but
// 0x9C (FlagLacing) sits in TrackEntry. An ID therefore has to be matched among the children of
// the right parent: 0x2383E3 is FrameRate inside Video and DefaultDurationAlt inside TrackEntry,
// and one switch could not hold both names, since duplicate case labels do not compile.
constexpr uint32_t FieldOrder = 0x9D;
// Video colour (Colour inside Video, MasteringMetadata inside Colour)
constexpr uint32_t Colour = 0x55B0, MatrixCoefficients = 0x55B1, BitsPerChannel = 0x55B2,
                   ChromaSubsamplingHorz = 0x55B3, ChromaSubsamplingVert = 0x55B4, CbSubsamplingHorz = 0x55B5,
                   CbSubsamplingVert = 0x55B6, ChromaSitingHorz = 0x55B7, ChromaSitingVert = 0x55B8, Range = 0x55B9,
                   TransferCharacteristics = 0x55BA, Primaries = 0x55BB, MaxCLL = 0x55BC, MaxFALL = 0x55BD,
                   MasteringMetadata = 0x55D0, PrimaryRChromaticityX = 0x55D1, PrimaryRChromaticityY = 0x55D2,
                   PrimaryGChromaticityX = 0x55D3, PrimaryGChromaticityY = 0x55D4, PrimaryBChromaticityX = 0x55D5,
                   PrimaryBChromaticityY = 0x55D6, WhitePointChromaticityX = 0x55D7,
                   WhitePointChromaticityY = 0x55D8, LuminanceMax = 0x55D9, LuminanceMin = 0x55DA;
// Audio
constexpr uint32_t Audio = 0xE1, SamplingFrequency = 0xB5, OutputSamplingFrequency = 0x78B5, Channels = 0x9F,
                   ChannelPositions = 0x7D7B, BitDepth = 0x6264;
// Content encodings
constexpr uint32_t ContentEncodings = 0x6D80, ContentEncoding = 0x6240, ContentEncodingOrder = 0x5031,
                   ContentEncodingScope = 0x5032, ContentEncodingType = 0x5033, ContentCompression = 0x5034,
                   ContentCompAlgo = 0x4254, ContentCompSettings = 0x4255, ContentEncryption = 0x5035,
                   ContentEncAlgo = 0x47E1, ContentEncKeyID = 0x47E2, ContentSignature = 0x47E3,
                   ContentSigKeyID = 0x47E4, ContentSigAlgo = 0x47E5, ContentSigHashAlgo = 0x47E6;
// Cues
constexpr uint32_t CuePoint = 0xBB, CueTime = 0xB3, CueTrackPositions = 0xB7, CueTrack = 0xF7,
                   CueClusterPosition = 0xF1, CueBlockNumber = 0x5378, CueCodecState = 0xEA,
                   CueReference = 0xDB, CueRefTime = 0x96, CueRefCluster = 0x97, CueRefNumber = 0x535F,
                   CueRefCodecState = 0xEB;
// Attachments
constexpr uint32_t AttachedFile = 0x61A7, FileDescription = 0x467E, FileName = 0x466E, FileMimeType = 0x4660,
                   FileData = 0x465C, FileUID = 0x46AE;
// Chapters
constexpr uint32_t EditionEntry = 0x45B9, ChapterAtom = 0xB6, ChapterUID = 0x73C4, ChapterTimeStart = 0x91,
                   ChapterTimeEnd = 0x92, ChapterFlagHidden = 0x98, ChapterFlagEnabled = 0x4598,
                   ChapterDisplay = 0x80, ChapString = 0x85, ChapLanguage = 0x437C, ChapCountry = 0x437E;
// Clusters
constexpr uint32_t Timecode = 0xE7;

}  // namespace mkvid
