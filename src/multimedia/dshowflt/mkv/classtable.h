// The classes the server hands out, and the lookup DllGetClassObject makes in them.
#pragma once

#include <span>

#include "common/mf/classfactory.h"
#include "platform/win32.h"

struct ClassTableEntry {
  const CLSID* clsid;
  MediaFoundationSamples::CreateInstanceFn createInstance;
};

// One entry: CLSID_MKVByteStreamHandler with CreateHandler.
extern const std::span<const ClassTableEntry> classTable;

// Finds clsid in the table and answers a new ClassFactory for it asked for iid:
// CLASS_E_CLASSNOTAVAILABLE for a class not in the table, E_OUTOFMEMORY, or what the factory's
// QueryInterface answers (the caller holds the factory only when that succeeded).
HRESULT GetClassObjectFromTable(std::span<const ClassTableEntry> table, REFCLSID clsid, REFIID iid, void** out);
