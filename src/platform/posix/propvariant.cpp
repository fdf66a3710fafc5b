/*
 * Copies and clears PROPVARIANT values, deciding by the type tag what each value owns. Plain
 * numbers are copied bit by bit, strings and byte blocks get their own task-allocator memory, and
 * interface pointers gain a reference. Clearing undoes exactly that, so a type that owns something
 * needs a matching case in both switches.
 */
#include "platform/posix/propvariant.h"

#include "platform/posix/memory.h"

namespace {

// Duplicates `size` bytes with the task allocator; a zero size gives a null block.
HRESULT DuplicateBytes(const void* source, size_t size, void** copy) {
  *copy = nullptr;
  // Tested before the source pointer, so an empty blob with a null pointer copies successfully.
  if (size == 0) return S_OK;
  if (!source) return E_INVALIDARG;
  *copy = CoTaskMemAlloc(size);
  if (!*copy) return E_OUTOFMEMORY;
  std::memcpy(*copy, source, size);
  return S_OK;
}

}  // namespace

HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // The flat copy already settles the plain types; the cases below replace just the owned
  // pointers. Working on a local leaves dest untouched on failure.
  PROPVARIANT copy = *src;
  HRESULT hr = S_OK;
  void* block = nullptr;
  switch (src->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
    case VT_FILETIME:
      break;
    case VT_UNKNOWN:
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    case VT_LPWSTR:
      if (src->pwszVal) {
        size_t n = 0;
        while (src->pwszVal[n]) ++n;
        // The length is counted by hand because wcslen expects wchar_t, which is wider than WCHAR
        // on POSIX systems. "ab" gives n = 2 and a copy of 3 * 2 = 6 bytes with terminator.
        hr = DuplicateBytes(src->pwszVal, (n + 1) * sizeof(WCHAR), &block);
        copy.pwszVal = static_cast<LPWSTR>(block);
      }
      break;
    case VT_LPSTR:
      if (src->pszVal) {
        hr = DuplicateBytes(src->pszVal, std::strlen(src->pszVal) + 1, &block);
        copy.pszVal = static_cast<LPSTR>(block);
      }
      break;
    case VT_CLSID:
      if (src->puuid) {
        hr = DuplicateBytes(src->puuid, sizeof(CLSID), &block);
        copy.puuid = static_cast<CLSID*>(block);
      }
      break;
    case VT_BLOB:
      hr = DuplicateBytes(src->blob.pBlobData, src->blob.cbSize, &block);
      copy.blob.pBlobData = static_cast<BYTE*>(block);
      break;
    case VT_VECTOR | VT_UI1:
      // The elements are single bytes, so the element count is also the byte count.
      hr = DuplicateBytes(src->caub.pElems, src->caub.cElems, &block);
      copy.caub.pElems = static_cast<UCHAR*>(block);
      break;
    default:
      // Refused, since a flat copy of an unknown type could leave two variants owning one block.
      return DISP_E_BADVARTYPE;
  }
  // What dest held before is overwritten without being released, so the caller must clear or
  // initialise it first.
  if (FAILED(hr)) return hr;
  *dest = copy;
  return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* pv) {
  if (!pv) return S_OK;
  switch (pv->vt) {
    case VT_UNKNOWN:
      if (pv->punkVal) pv->punkVal->Release();
      break;
    case VT_LPWSTR:
      CoTaskMemFree(pv->pwszVal);
      break;
    case VT_LPSTR:
      CoTaskMemFree(pv->pszVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(pv->puuid);
      break;
    case VT_BLOB:
      CoTaskMemFree(pv->blob.pBlobData);
      break;
    case VT_VECTOR | VT_UI1:
      CoTaskMemFree(pv->caub.pElems);
      break;
    default:
      break;
  }
  // Resets the tag and pointers, so clearing the same variant twice frees nothing twice.
  PropVariantInit(pv);
  return S_OK;
}
