/*
 * Implements the registry calls on an in-memory tree, with nothing written to disk. Each call
 * takes the one lock, resolves its handle to a node, splits the subkey path into names and walks
 * the tree from there; calls that change something also consult a list of write-protected paths.
 * Open handles hold counted references to nodes, so a deleted key leaves the tree at once while
 * its handles remain valid to close and report ERROR_KEY_DELETED otherwise. The platform functions
 * at the end reset the tree and add protected paths.
 */
#include "platform/posix/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/sync.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(const std::string& name) {
  std::string out(name);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Registry names compare without regard to ASCII case.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const { return Folded(a) < Folded(b); }
};

// The bytes are kept exactly as the caller passed them: no terminator is added and the type is not
// checked against the data.
struct Value {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Parents own their children through shared_ptr. The path repeats the names from the root so that
// write protection can be checked from any node without climbing the tree.
struct Node {
  int root = 0;                     // index of the predefined key the node lives under
  std::vector<std::string> path;    // names from the root down to this node
  // Not counted, because counted pointers in both directions would keep parent and child alive
  // forever.
  Node* parent = nullptr;           // null for a root
  bool deleted = false;
  std::map<std::string, std::shared_ptr<Node>, NameLess> children;
  std::map<std::string, Value, NameLess> values;
};

}  // namespace

// An open key: a counted reference to its node, so a key deleted while open stays valid memory.
struct HKEY__ {
  std::shared_ptr<Node> node;
};

namespace {

constexpr int kRootCount = 3;

// A write-protected path: it covers the named key and everything below it.
struct Denial {
  int root;
  std::vector<std::string> path;
};

// The lock guards all the other members and every node reached from them. It is not recursive, so
// code that holds it must not call the public Reg functions.
struct Registry {
  std::mutex lock;
  std::shared_ptr<Node> roots[kRootCount];
  std::set<HKEY> openKeys;
  std::vector<Denial> denials;

  Registry() { Clear(); }
  // Also serves the constructor, when the roots are still null. Open handles stay listed, so those
  // from before a reset can still be closed; one opened on a root itself then reports
  // ERROR_KEY_DELETED.
  void Clear() {
    for (int i = 0; i < kRootCount; ++i) {
      if (roots[i]) roots[i]->deleted = true;
      roots[i] = std::make_shared<Node>();
      roots[i]->root = i;
    }
    denials.clear();
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // never destroyed: keys may be closed at exit
  return *registry;
}

// Gives the position in Registry::roots, or -1 for anything that is not a predefined key. A new
// predefined key needs a line here and a larger kRootCount.
int RootIndex(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  if (key == HKEY_LOCAL_MACHINE) return 2;
  return -1;
}

// The node an HKEY stands for, or null with the error to report. Called with the lock held.
std::shared_ptr<Node> NodeOf(Registry& r, HKEY key, LONG& error) {
  int root = RootIndex(key);
  if (root >= 0) return r.roots[root];
  // Membership is checked before the handle is dereferenced, so a closed or made-up handle yields
  // an error instead of a read of freed memory.
  if (!key || r.openKeys.count(key) == 0) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (key->node->deleted) {
    error = ERROR_KEY_DELETED;
    return nullptr;
  }
  return key->node;
}

bool SplitPath(const char* subKey, std::vector<std::string>& names) {
  names.clear();
  if (!subKey) return true;
  if (subKey[0] == '\\') return false;
  std::string current;
  for (const char* p = subKey;; ++p) {
    // The terminator is handled like a separator, so that the last name is stored before the loop
    // ends.
    if (*p == '\\' || *p == 0) {
      if (!current.empty()) names.push_back(current);
      current.clear();
      if (*p == 0) break;
    } else {
      current += *p;
    }
  }
  return true;
}

// Compares whole names from the root down, ignoring ASCII case. A denial of Software\App covers
// software\app\Sub, but neither Software nor Software\Application. A denial with no names covers
// its entire root.
bool IsDenied(const Registry& r, int root, const std::vector<std::string>& path) {
  for (const Denial& d : r.denials) {
    if (d.root != root || d.path.size() > path.size()) continue;
    bool prefix = true;
    for (size_t i = 0; i < d.path.size() && prefix; ++i) prefix = Folded(d.path[i]) == Folded(path[i]);
    if (prefix) return true;
  }
  return false;
}

// Returns the starting node itself when there are no names, and null at the first name that is
// missing.
std::shared_ptr<Node> Find(const std::shared_ptr<Node>& from, const std::vector<std::string>& names) {
  std::shared_ptr<Node> node = from;
  for (const std::string& name : names) {
    auto it = node->children.find(name);
    if (it == node->children.end()) return nullptr;
    node = it->second;
  }
  return node;
}

// Called with the lock held. Each open makes a separate handle, even for the same node, and each
// must be closed on its own.
LONG OpenHandle(Registry& r, std::shared_ptr<Node> node, PHKEY result) {
  HKEY key = new (std::nothrow) HKEY__;
  if (!key) return ERROR_NOT_ENOUGH_MEMORY;
  key->node = std::move(node);
  r.openKeys.insert(key);
  *result = key;
  return ERROR_SUCCESS;
}

// Marks the whole subtree, because handles may be open on any descendant and those must fail as
// well.
void MarkDeleted(Node& node) {
  node.deleted = true;
  for (auto& child : node.children) MarkDeleted(*child.second);
}

// Copies a name into a caller's buffer of `*size` characters (terminator included).
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (!buffer || !size) return ERROR_INVALID_PARAMETER;
  // A five-letter name needs a size of at least 6, and the size is then set to 5, without the
  // terminator. If the buffer is too small, neither it nor the size is changed.
  if (*size < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// A null name means the key's default value, which is stored in the same map as the named ones.
std::string ValueKey(LPCSTR valueName) { return valueName ? valueName : ""; }

}  // namespace

// Opens the key, making each missing level on the way down.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  std::vector<std::string> names;
  if (!SplitPath(subKey, names)) return ERROR_BAD_PATHNAME;
  std::vector<std::string> path = node->path;
  path.insert(path.end(), names.begin(), names.end());
  // Checked on the full target path before the walk, so a refused call leaves no half-made levels
  // behind. It also refuses a protected key that already exists, whereas RegOpenKeyExA opens it.
  if (IsDenied(r, node->root, path)) return ERROR_ACCESS_DENIED;
  bool created = false;
  for (const std::string& name : names) {
    auto it = node->children.find(name);
    if (it == node->children.end()) {
      auto child = std::make_shared<Node>();
      child->root = node->root;
      child->path = node->path;
      child->path.push_back(name);
      child->parent = node.get();
      it = node->children.emplace(name, child).first;
      // One new level is enough: if Software exists and App does not, creating Software\App
      // reports REG_CREATED_NEW_KEY.
      created = true;
    }
    node = it->second;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return OpenHandle(r, node, result);
}

// The requested access is ignored and write protection is not consulted here, so a protected key
// opens normally and the later write fails.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  std::vector<std::string> names;
  if (!SplitPath(subKey, names)) return ERROR_BAD_PATHNAME;
  std::shared_ptr<Node> found = Find(node, names);
  if (!found) return ERROR_FILE_NOT_FOUND;
  return OpenHandle(r, found, result);
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined keys are not allocated handles, so there is nothing to free and closing them
  // succeeds.
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Removing the handle from the set decides who may delete it: a second close finds nothing and
  // gets ERROR_INVALID_HANDLE. The node itself lives on while the tree or another handle refers to
  // it.
  if (!key || r.openKeys.erase(key) == 0) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size != 0) return ERROR_NOACCESS;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  if (IsDenied(r, node->root, node->path)) return ERROR_ACCESS_DENIED;
  // Creates the value or replaces an existing one, type included. Replacing keeps the spelling of
  // the name first used, since the map key is not rewritten.
  Value& value = node->values[ValueKey(valueName)];
  value.type = type;
  value.data.assign(data, data + size);
  return ERROR_SUCCESS;
}

// Supports the usual two-step use: a call with null data reports the size, and a second call
// fetches the bytes.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  auto it = node->values.find(ValueKey(valueName));
  if (it == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  if (type) *type = value.type;
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(value.data.size());
  // With 4 stored bytes and a buffer of 2, the size becomes 4 and no data is copied, though the
  // type has already been written.
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  // Skips the copy for an empty value, whose vector may have a null data pointer.
  if (data && needed) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  if (IsDenied(r, node->root, node->path)) return ERROR_ACCESS_DENIED;
  return node->values.erase(ValueKey(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Built from the public calls, so it must not take the lock itself. The lock is released between
// the steps, so another thread may change the key in between; the handle is closed whether or not
// the deletion succeeds.
LSTATUS RegDeleteKeyValueA(HKEY key, LPCSTR subKey, LPCSTR valueName) {
  HKEY opened = nullptr;
  LONG error = RegOpenKeyExA(key, subKey, 0, KEY_SET_VALUE, &opened);
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValueA(opened, valueName);
  RegCloseKey(opened);
  return error;
}

namespace {

// Removes the subkey below `node`, with everything under it when `tree` is set. Lock held.
LONG DeleteKey(Registry& r, const std::shared_ptr<Node>& node, LPCSTR subKey, bool tree) {
  std::vector<std::string> names;
  if (!SplitPath(subKey, names)) return ERROR_BAD_PATHNAME;
  // This counted reference keeps the node alive after its parent drops it below.
  std::shared_ptr<Node> target = Find(node, names);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (IsDenied(r, target->root, target->path)) return ERROR_ACCESS_DENIED;
  // The key itself stays in the tree and its open handles keep working; handles to its former
  // subkeys do not.
  if (tree && names.empty()) {  // RegDeleteTree with no subkey: only the contents
    for (auto& child : target->children) MarkDeleted(*child.second);
    target->children.clear();
    target->values.clear();
    return ERROR_SUCCESS;
  }
  if (!target->parent) return ERROR_ACCESS_DENIED;  // a predefined key cannot be deleted
  // Subkeys block a plain deletion, but values do not; they go with the key.
  if (!tree && !target->children.empty()) return ERROR_ACCESS_DENIED;
  MarkDeleted(*target);
  // The name is read from the target's own path, which is still valid because the local reference
  // holds the node.
  target->parent->children.erase(target->path.back());
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  if (subKey[0] == 0) return ERROR_ACCESS_DENIED;  // a key cannot delete itself through ""
  return DeleteKey(r, node, subKey, false);
}

// Unlike RegDeleteKeyA, a null subkey is accepted and empties the key instead of removing it.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  return DeleteKey(r, node, subKey, true);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, LPFILETIME lastWriteTime) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  // Indexes follow the case-folded name order and shift when a key is added or removed. To delete
  // all subkeys one by one, keep asking for index 0.
  if (index >= node->children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = node->children.begin();
  std::advance(it, index);
  error = CopyName(it->first, name, nameSize);
  if (error != ERROR_SUCCESS) return error;
  if (keyClass && classSize && *classSize > 0) keyClass[0] = 0;
  // No class or write time is stored, so an empty class and a zero time are reported.
  if (classSize) *classSize = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  LONG error = ERROR_SUCCESS;
  std::shared_ptr<Node> node = NodeOf(r, key, error);
  if (!node) return error;
  if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
  auto it = node->values.begin();
  std::advance(it, index);
  // The name is copied first: if it does not fit, type and data are left alone. If only the data
  // does not fit, the name and type have already been delivered along with the needed size.
  error = CopyName(it->first, valueName, valueNameSize);
  if (error != ERROR_SUCCESS) return error;
  if (type) *type = it->second.type;
  if (dataSize) {
    DWORD needed = static_cast<DWORD>(it->second.data.size());
    if (data && *dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    if (data && needed) std::memcpy(data, it->second.data.data(), needed);
    *dataSize = needed;
  }
  return ERROR_SUCCESS;
}

namespace platform {

// Drops all keys, values and write protections, leaving three empty roots.
void ResetRegistry() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.Clear();
}

void DenyRegistryWrites(HKEY root, const char* path) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Accepts predefined keys only, not opened handles. Any other key or a path with a leading
  // backslash is ignored without an error. The path need not exist yet, and the protection lasts
  // until the next reset.
  int index = RootIndex(root);
  std::vector<std::string> names;
  if (index < 0 || !SplitPath(path, names)) return;
  r.denials.push_back(Denial{index, names});
}

}  // namespace platform
