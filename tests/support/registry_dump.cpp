/*
 * Turns a registry subtree into lines by depth-first recursion: DumpKey lists a key's values
 * first, then descends into its subkeys, appending to one vector shared by the whole walk.
 * DumpRegistry opens the starting key and supplies the path prefix that each level extends, and
 * DumpAllRoots joins the results for three roots.
 */
#include "support/registry_dump.h"

#include <cstdio>

namespace test_support {

namespace {

std::string RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKCR";
  if (root == HKEY_CURRENT_USER) return "HKCU";
  if (root == HKEY_LOCAL_MACHINE) return "HKLM";
  return "?";
}

// The bytes 'a', 'b', 0 give "ab" in quotes, while 'a', 'b' alone also gets the no-terminator
// mark, as does empty data. Other types show only type and size, so equal-sized contents look
// alike.
std::string DataText(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    bool terminated = !data.empty() && data.back() == 0;
    std::string text(data.begin(), terminated ? data.end() - 1 : data.end());
    return "\"" + text + "\"" + (terminated ? "" : " (no terminator)");
  }
  char header[32];
  std::snprintf(header, sizeof(header), "type %u, %zu bytes", static_cast<unsigned>(type), data.size());
  return header;
}

void DumpKey(HKEY key, const std::string& name, std::vector<std::string>& lines) {
  size_t before = lines.size();
  for (DWORD i = 0;; ++i) {
    char valueName[512];
    DWORD nameSize = sizeof(valueName);
    DWORD type = 0, dataSize = 0;
    if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(dataSize);
    // The first call replaced nameSize with the name's length, so the full capacity must be
    // restored or the second call would find the buffer too small.
    nameSize = sizeof(valueName);
    if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
    data.resize(dataSize);
    lines.push_back(name + " : " + (valueName[0] ? valueName : "(Default)") + " = " + DataText(type, data));
  }
  bool hasSubkeys = false;
  for (DWORD i = 0;; ++i) {
    char subName[512];
    DWORD size = sizeof(subName);
    if (RegEnumKeyExA(key, i, subName, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Set before the open, so a parent whose subkeys cannot be opened is not listed as empty.
    hasSubkeys = true;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    DumpKey(sub, name + "\\" + subName, lines);
    RegCloseKey(sub);
  }
  if (lines.size() == before && !hasSubkeys) lines.push_back(name);
}

}  // namespace

std::vector<std::string> DumpRegistry(HKEY root, const std::string& path) {
  std::vector<std::string> lines;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return lines;
  DumpKey(key, path.empty() ? RootName(root) : RootName(root) + "\\" + path, lines);
  RegCloseKey(key);
  return lines;
}

std::vector<std::string> DumpAllRoots() {
  std::vector<std::string> lines;
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::vector<std::string> part = DumpRegistry(root, "");
    if (part.size() == 1 && part[0] == RootName(root)) continue;  // an empty root
    lines.insert(lines.end(), part.begin(), part.end());
  }
  return lines;
}

}  // namespace test_support
