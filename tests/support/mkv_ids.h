// Matroska element IDs used by the tests' builders and fixtures.
#pragma once

#include <cstdint>

namespace ebml_test::ids {

// EBML header
constexpr uint32_t EBML = 0x1A45DFA3, EBMLVersion = 0x4286, EBMLReadVersion = 0x42F7, EBMLMaxIDLength = 0x42F2,
                   EBMLMaxSizeLength = 0x42F3, DocType = 0x4282, DocTypeVersion = 0x4287,
                   DocTypeReadVersion = 0x4285, Void = 0xEC, CRC32 = 0xBF;
// Segment and its top-level children
constexpr uint32_t Segment = 0x18538067, SeekHead = 0x114D9B74, Seek = 0x4DBB, SeekID = 0x53AB,
                   SeekPosition = 0x53AC, Info = 0x1549A966, Tracks = 0x1654AE6B, Cues = 0x1C53BB6B,
                   Attachments = 0x1941A469, Chapters = 0x1043A770, Tags = 0x1254C367, Cluster = 0x1F43B675;
// Info
constexpr uint32_t TimecodeScale = 0x2AD7B1, Duration = 0x4489, DateUTC = 0x4461, Title = 0x7BA9,
                   MuxingApp = 0x4D80, WritingApp = 0x5741, SegmentUID = 0x73A4;
// Tracks
constexpr uint32_t TrackEntry = 0xAE, TrackNumber = 0xD7, TrackUID = 0x73C5, TrackType = 0x83,
                   FlagEnabled = 0xB9, FlagDefault = 0x88, FlagForced = 0x55AA, FlagLacing = 0x9C,
                   MinCache = 0x6DE7, MaxCache = 0x6DF8, DefaultDuration = 0x23E383, TrackTimecodeScale = 0x23314F,
                   MaxBlockAdditionID = 0x55EE, Name = 0x536E, Language = 0x22B59C, CodecID = 0x86,
                   CodecPrivate = 0x63A2, CodecName = 0x258688, CodecDelay = 0x56AA, SeekPreRoll = 0x56BB,
                   Video = 0xE0, PixelWidth = 0xB0, PixelHeight = 0xBA, DisplayWidth = 0x54B0,
                   DisplayHeight = 0x54BA, DisplayUnit = 0x54B2, FlagInterlaced = 0x9A, FrameRate = 0x2383E3,
                   Audio = 0xE1, SamplingFrequency = 0xB5, OutputSamplingFrequency = 0x78B5, Channels = 0x9F,
                   BitDepth = 0x6264, ContentEncodings = 0x6D80, ContentEncoding = 0x6240,
                   ContentEncodingOrder = 0x5031, ContentEncodingScope = 0x5032, ContentEncodingType = 0x5033,
                   ContentCompression = 0x5034, ContentCompAlgo = 0x4254, ContentCompSettings = 0x4255,
                   ContentEncryption = 0x5035;
// Cues
constexpr uint32_t CuePoint = 0xBB, CueTime = 0xB3, CueTrackPositions = 0xB7, CueTrack = 0xF7,
                   CueClusterPosition = 0xF1, CueRelativePosition = 0xF0, CueBlockNumber = 0x5378;
// Attachments
constexpr uint32_t AttachedFile = 0x61A7, FileDescription = 0x467E, FileName = 0x466E, FileMimeType = 0x4660,
                   FileData = 0x465C, FileUID = 0x46AE;
// Chapters
constexpr uint32_t EditionEntry = 0x45B9, ChapterAtom = 0xB6, ChapterUID = 0x73C4, ChapterTimeStart = 0x91,
                   ChapterTimeEnd = 0x92, ChapterDisplay = 0x80, ChapString = 0x85, ChapLanguage = 0x437C;
// Clusters and blocks
constexpr uint32_t Timecode = 0xE7, Position = 0xA7, PrevSize = 0xAB, SimpleBlock = 0xA3, BlockGroup = 0xA0,
                   Block = 0xA1, BlockAdditions = 0x75A1, BlockMore = 0xA6, BlockAddID = 0xEE,
                   BlockAdditional = 0xA5, BlockDuration = 0x9B, ReferenceBlock = 0xFB, Slices = 0x8E,
                   TimeSlice = 0xE8, LaceNumber = 0xCC;

// Track types
constexpr uint64_t kTrackVideo = 1, kTrackAudio = 2, kTrackSubtitle = 0x11;

}  // namespace ebml_test::ids
