// The narrow registry functions registration uses. Built natively (the in-memory registry) and
// for Windows (run under Wine), so the expectations are the platform's own. Each test works in
// a scratch key of its own below HKEY_CURRENT_USER and removes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Runs the registry calls against a scratch key named after the running test, so that tests do not
// see each other's keys. SetUp clears what an earlier run may have left, creates the key and
// checks that it is new. The test bodies work below m_key and close the further handles they open,
// and TearDown closes m_key and deletes the tree. SubkeyNames turns the enumeration into a sorted
// list that can be compared whole.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = "Software\\MkvSourceTests\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The result is ignored because the key is normally absent. A leftover key would make the
    // creation below report an existing key instead of a new one.
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when m_key may still be null.
    if (m_key) RegCloseKey(m_key);
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    // RegDeleteKeyA refuses a key that has subkeys, so the shared parent goes only once no other
    // test's key is left in it.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MkvSourceTests");
  }

  // The caller closes the returned handle. It is null if creation failed, which is recorded
  // without ending the test.
  HKEY Create(const char* subKey) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(m_key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  static LONG SetString(HKEY key, const char* name, const std::string& value) {
    // The size counts the terminator, so "default" is stored as 8 bytes.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  }
  static std::vector<std::string> SubkeyNames(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
      char name[64];
      // The size is capacity on the way in and length on the way out, so it is set afresh for each
      // key. Left at 1 after a key named "A", it would leave no room for the next name.
      DWORD size = sizeof(name);
      LONG error = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (error == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(error, ERROR_SUCCESS);
      // Any other error would leave the loop without an end, so it stops here after being
      // recorded.
      if (error != ERROR_SUCCESS) break;
      // Unlike the size of a string value, the length of a key name leaves out the terminator.
      EXPECT_EQ(size, std::string(name).size());
      names.push_back(name);
    }
    // The enumeration promises no order, so the names are sorted before they are compared with
    // fixed lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_path;
  HKEY m_key = nullptr;
};

}  // namespace

TEST_F(Registry, StringValuesRoundTripWithSizesAsDocumented) {
  ASSERT_EQ(SetString(m_key, nullptr, "default"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(m_key, "Name", "twelve chars"), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // With a null data pointer the call succeeds and reports only type and size: 12 characters and
  // the terminator make 13.
  ASSERT_EQ(RegQueryValueExA(m_key, "name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // case ignored
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 13u);  // the terminator is stored

  char small[4];
  size = sizeof(small);
  // A buffer of 4 bytes is too small, and the size comes back as the 13 needed, so a caller can
  // allocate and try again.
  EXPECT_EQ(RegQueryValueExA(m_key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 13u);

  char buffer[32] = {};
  // The failed call left 13 here, so the capacity has to be stated again.
  size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExA(m_key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "default");  // "" and null both name the default value
  EXPECT_EQ(RegQueryValueExA(m_key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(RegDeleteValueA(m_key, "NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(m_key, "Name", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(m_key, "Name"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, KeysAreCreatedAlongThePathAndOpenedWithoutRegardToCase) {
  // One call creates all three levels, and the handle is for the last, "Three".
  HKEY deep = Create("One\\Two\\Three");
  ASSERT_NE(deep, nullptr);
  RegCloseKey(deep);

  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(m_key, "one\\TWO", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // Only "Three" is listed, so the differently spelled path reached the existing "Two" and did not
  // add a second key.
  EXPECT_EQ(SubkeyNames(again), std::vector<std::string>{"Three"});
  RegCloseKey(again);

  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExA(m_key, "One\\Missing", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (m_path + "\\ONE\\two\\three").c_str(), 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  RegCloseKey(opened);
}

TEST_F(Registry, DeletingKeysValuesAndTrees) {
  HKEY a = Create("A\\Child");
  RegCloseKey(a);
  HKEY b = Create("B");
  ASSERT_EQ(SetString(b, "Value", "x"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(b, "Other", "y"), ERROR_SUCCESS);
  RegCloseKey(b);
  EXPECT_EQ(SubkeyNames(m_key), (std::vector<std::string>{"A", "B"}));

  // A key with subkeys is not deleted by RegDeleteKeyA; RegDeleteTreeA takes it with them.
  EXPECT_NE(RegDeleteKeyA(m_key, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(m_key, "A"), ERROR_SUCCESS);
  // A missing tree is an error of its own, the one SetUp meets and ignores on a clean start.
  EXPECT_EQ(RegDeleteTreeA(m_key, "A"), ERROR_FILE_NOT_FOUND);

  // RegDeleteKeyValueA removes one value and leaves the key.
  EXPECT_EQ(RegDeleteKeyValueA(m_key, "B", "Value"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyValueA(m_key, "B", "Value"), ERROR_FILE_NOT_FOUND);
  // A missing key and a missing value give the same error, so the code alone does not tell which
  // was absent.
  EXPECT_EQ(RegDeleteKeyValueA(m_key, "NoSuchKey", "Value"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SubkeyNames(m_key), std::vector<std::string>{"B"});

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExA(m_key, "B", 0, KEY_READ, &opened), ERROR_SUCCESS);
  char name[16];
  DWORD nameSize = sizeof(name);
  ASSERT_EQ(RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Other");
  // The first call reduced this to 5, the length of "Other".
  nameSize = sizeof(name);
  EXPECT_EQ(RegEnumValueA(opened, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(opened);

  // "B" still holds the value "Other": values do not stop RegDeleteKeyA, only subkeys do.
  EXPECT_EQ(RegDeleteKeyA(m_key, "B"), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(m_key).empty());
}
