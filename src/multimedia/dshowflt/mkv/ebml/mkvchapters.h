// Chapters. An edition is held in the same record as a chapter.
#pragma once

#include "mkv/ebml/mkvlist.h"
#include "mkv/ebml/mkvpayload.h"
#include "mkv/ebml/mkvvar.h"

// ChapterDisplay (0x80).
struct CMkvChapterDisplay {
  CMkvWideString ChapString;             // 0x85
  CMkvNarrowString ChapLanguage{"eng"};  // 0x437C
  CMkvNarrowString ChapCountry;          // 0x437E
};

// ChapterAtom (0xB6), or an EditionEntry (0x45B9).
struct CMkvChapterAtom {
  CMkvChapterAtom();  // ChapterUID gets a random number from 0 to 32767

  CMkvUInt ChapterUID;             // 0x73C4
  CMkvUInt ChapterTimeStart;       // 0x91, nanoseconds
  CMkvUInt ChapterTimeEnd;         // 0x92, nanoseconds
  CMkvUInt ChapterFlagHidden{0};   // 0x98
  CMkvUInt ChapterFlagEnabled{1};  // 0x4598
  CMkvList<CMkvChapterDisplay> displays;
  CMkvList<CMkvChapterAtom> atoms;  // nested chapters
};

// Chapters (0x1043A770).
struct CMkvChapters {
  CMkvList<CMkvChapterAtom> editions;
};
