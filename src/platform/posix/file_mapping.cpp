// Named sections in process memory. A section's memory is shared by its handles and views and
// freed with the last of them; its name, as on Windows, goes with its last handle (a view alone
// keeps the memory but not the name).
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/posix/handle.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/text.h"

namespace {

constexpr size_t kPageSize = 4096;
// View offsets must be multiples of this, although the memory itself is aligned to kPageSize.
constexpr uint64_t kAllocationGranularity = 65536;

struct Section {
  // The trailing parentheses zero the bytes, so a new section reads as zeros. Memory from the
  // aligned form of new must go back through the matching aligned delete, as the destructor does.
  explicit Section(size_t bytes) : size(bytes), memory(new (std::align_val_t(kPageSize)) unsigned char[bytes]()) {}
  ~Section() { ::operator delete[](memory, std::align_val_t(kPageSize)); }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  size_t size;
  unsigned char* memory;
  std::string name;  // empty when unnamed
  int handles = 0;   // guarded by the registry's lock
};

// One handle to a section. Several may share a Section, each with its own write permission, and
// the count of them decides how long the name lives.
class FileMappingObject final : public platform::HandleObject {
 public:
  // Both under the registry's lock.
  FileMappingObject(std::shared_ptr<Section> section, bool writable)
      : m_section(std::move(section)), m_writable(writable) {
    ++m_section->handles;
  }
  ~FileMappingObject() override;
  const std::shared_ptr<Section>& section() const { return m_section; }
  bool writable() const { return m_writable; }

 private:
  std::shared_ptr<Section> m_section;
  bool m_writable;
};

// One entry per mapped address. Its shared pointer keeps the memory alive after the handles are
// closed, so another section can't take the same address while the entry exists.
struct View {
  std::shared_ptr<Section> section;
  int count = 0;
};

struct Sections {
  std::mutex lock;
  // Weak, so the table alone doesn't keep a section's memory.
  std::unordered_map<std::string, std::weak_ptr<Section>> named;
  std::map<const void*, View> views;  // by the address MapViewOfFile returned
};

Sections& AllSections() {
  static Sections* sections = new Sections;  // never destroyed: views may be unmapped during exit
  return *sections;
}

FileMappingObject::~FileMappingObject() {
  Sections& all = AllSections();
  std::lock_guard<std::mutex> guard(all.lock);
  // The last handle frees the name even if views remain; a later create with that name then starts
  // a new section. m_section itself is released after this body, when the lock has been left.
  if (--m_section->handles == 0 && !m_section->name.empty()) all.named.erase(m_section->name);
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The low byte holds the page protection; section flags above it are ignored.
  DWORD access = protect & 0xFF;
  if (access != PAGE_READONLY && access != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t requested = (uint64_t(maximumSizeHigh) << 32) | maximumSizeLow;
  if (requested == 0) {  // a section in memory needs a size
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (requested > (uint64_t(1) << 31)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Rounds up to whole pages: 1 becomes 4096 and 5000 becomes 8192. The 2 GiB limit above keeps
  // the sum from overflowing.
  size_t bytes = static_cast<size_t>((requested + kPageSize - 1) / kPageSize * kPageSize);

  Sections& all = AllSections();
  std::unique_lock<std::mutex> held(all.lock);
  std::shared_ptr<Section> section;
  bool existed = false;
  if (name && *name) {
    auto it = all.named.find(name);
    // The weak pointer may have expired; then this yields null and a new section is made.
    if (it != all.named.end()) section = it->second.lock();
    existed = section != nullptr;
  }
  // An existing section keeps its first size, and the size asked for now is ignored.
  if (!section) {
    section = std::make_shared<Section>(bytes);
    if (name && *name) {
      section->name = name;
      all.named[name] = section;
    }
  }
  // Built while the lock is held because the constructor raises the handle count, which a closing
  // handle could otherwise change at the same time.
  auto* object = new FileMappingObject(std::move(section), access == PAGE_READWRITE);
  held.unlock();
  // Set on success too: it is how the caller learns whether the section was new or shared.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return object->AsHandle();
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  std::string narrow;
  if (name) {
    // The count includes the terminator: "ab" gives 3, so the string grows to 3 for the conversion
    // and is then cut to 2.
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    narrow.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
  }
  // Null stays null and means unnamed; an empty name is treated the same way by
  // CreateFileMappingA.
  return CreateFileMappingA(file, security, protect, maximumSizeHigh, maximumSizeLow,
                            name ? narrow.c_str() : nullptr);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap) {
  auto* object = platform::HandleAs<FileMappingObject>(mapping);
  if (!object) return nullptr;
  if ((desiredAccess & FILE_MAP_WRITE) && !object->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (uint64_t(fileOffsetHigh) << 32) | fileOffsetLow;
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  const std::shared_ptr<Section>& section = object->section();
  // The first test keeps the subtraction from wrapping. With 131072 bytes and offset 65536, up to
  // 65536 may be asked for. A size of 0 passes, and the view reaches to the section's end.
  if (offset >= section->size || numberOfBytesToMap > section->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  Sections& all = AllSections();
  std::lock_guard<std::mutex> guard(all.lock);
  void* address = section->memory + offset;
  // Mapping the same offset again returns the same address and raises its count, so each
  // successful map needs its own unmap.
  View& view = all.views[address];
  view.section = section;
  ++view.count;
  return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  Sections& all = AllSections();
  std::shared_ptr<Section> last;  // freed after the lock is left
  std::lock_guard<std::mutex> guard(all.lock);
  auto it = all.views.find(baseAddress);
  if (it == all.views.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // The section is moved out before the entry is erased, so freeing its memory waits until the
  // lock is gone.
  if (--it->second.count == 0) {
    last = std::move(it->second.section);
    all.views.erase(it);
  }
  return TRUE;
}
