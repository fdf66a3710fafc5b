// ADAPTER, to be replaced by the font installer of the media types work once it is merged: the
// two calls the core makes, doing nothing, so the core builds without it.
#pragma once

#include "mkv/ebml/mkvfile.h"

class CFontInstaller {
 public:
  void RemoveFonts() {}
};

inline HRESULT InstallAttachedFonts(CFontInstaller&, CMkvFileRoot&) { return S_FALSE; }
