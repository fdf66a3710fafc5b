/*
 * Looks up a class ID in a table of creation functions and wraps the matching function in a new
 * class factory, which then answers for the requested interface.
 */
#include "mkv/classtable.h"

#include <new>

#include "mkv/mfsource/mkvbytestreamhandler.h"
#include "mkv/mkvsourceguids.h"

namespace {
const ClassTableEntry kClasses[] = {
    {&CLSID_MKVByteStreamHandler, CreateHandler},
};
}  // namespace

const std::span<const ClassTableEntry> classTable(kClasses);

HRESULT GetClassObjectFromTable(std::span<const ClassTableEntry> table, REFCLSID clsid, REFIID iid, void** out) {
  const ClassTableEntry* found = nullptr;
  for (const ClassTableEntry& entry : table) {
    if (IsEqualCLSID(*entry.clsid, clsid)) {
      found = &entry;
      break;
    }
  }
  if (!found) {
    if (out) *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  auto* factory = new (std::nothrow) MediaFoundationSamples::ClassFactory(found->createInstance);
  if (!factory) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  HRESULT hr = factory->QueryInterface(iid, out);
  // Gives up the reference held here since construction; after a successful QueryInterface the
  // caller's own reference keeps the factory alive.
  factory->Release();
  return hr;
}
