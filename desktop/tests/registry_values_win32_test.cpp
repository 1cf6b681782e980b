// The integration's registry reads, writes and deletions against the real
// registry of the prefix, under keys of this test's own.
#include "desktop/integration/registry_values.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qbzip::RegStringRead;

// A key of this process under HKCU and HKLM, removed before and after.
class ScratchKeys {
 public:
  // The process id keeps test processes running at once apart. Clearing comes first as well as
  // last, because an aborted run leaves its keys behind and a later process can get the same id.
  ScratchKeys() : subkey_(L"Software\\QuorbitRegistryTest-" + std::to_wstring(GetCurrentProcessId())) { Clear(); }
  ~ScratchKeys() { Clear(); }
  const std::wstring& Subkey() const { return subkey_; }
  // Stores raw data of any type, as another program might have.
  void Plant(HKEY root, const std::wstring& name, DWORD type, const void* data, DWORD size) const {
    HKEY key = nullptr;
    // Opens the key if it is already there, so repeated calls gather their values under one key. A
    // failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(root, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An empty name becomes null, which addresses the key's default value. The size is in bytes
    // and is stored as given, even where it leaves a string without its terminator.
    EXPECT_EQ(RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, static_cast<const BYTE*>(data),
                             size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void PlantText(HKEY root, const std::wstring& name, DWORD type, const std::wstring& text) const {
    // The string's own closing null is not part of size(), so a caller wanting a stored terminator
    // appends L'\0' itself: eight characters alone give 16 bytes, with the terminator 18.
    Plant(root, name, type, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  }
  bool KeyExists(const std::wstring& subkey) const {
    HKEY key = nullptr;
    // Looks under HKCU only, and an open that fails for whatever reason counts as absent.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

 private:
  void Clear() const {
    // The results are ignored, since on a first run there is nothing to delete.
    RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, subkey_.c_str());
  }
  std::wstring subkey_;
};

// The byte count that the platform's value query reports.
DWORD QueriedBytes(HKEY root, const std::wstring& subkey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD size = 0;
  // Without a data buffer the query returns only the size. If the value is missing, size keeps its
  // 0, the same answer as for a missing key.
  RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
  RegCloseKey(key);
  return size;
}

TEST(RegistryValues, StringReadsByStatusTypeAndTrimming) {
  ScratchKeys keys;
  const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  for (HKEY root : roots) {
    SCOPED_TRACE(root == HKEY_CURRENT_USER ? "user" : "machine");
    const auto read = [&](const std::wstring& name) {
      return root == HKEY_CURRENT_USER ? qbzip::ReadUserRegString(keys.Subkey(), name)
                                       : qbzip::ReadMachineRegString(keys.Subkey(), name);
    };
    // Has to run before the first Plant, which creates the key. A missing value in an existing key
    // gives the same status 1, as "absent" shows below.
    EXPECT_EQ(read(L"x").status, 1) << "missing key";

    const DWORD number = 7;
    keys.Plant(root, L"dword", REG_DWORD, &number, sizeof(number));
    // The explicit count of 8 covers the blank, "padded" and the line feed; the terminator is then
    // added as a ninth character.
    const std::wstring terminated = std::wstring(L" padded\n", 8) + L'\0';
    keys.PlantText(root, L"terminated", REG_SZ, terminated);
    keys.PlantText(root, L"unterminated", REG_SZ, L" padded\n");
    keys.PlantText(root, L"expand", REG_EXPAND_SZ, std::wstring(L"%TEMP%\\x") + L'\0');
    keys.PlantText(root, L"", REG_SZ, std::wstring(L"default") + L'\0');
    keys.PlantText(root, L"fits", REG_SZ, std::wstring(2047, L'a') + L'\0');  // 4096 bytes
    // One character more than "fits": 2049 with the terminator, so 4098 bytes, which is over the
    // limit.
    keys.PlantText(root, L"too long", REG_SZ, std::wstring(2048, L'a') + L'\0');
    keys.PlantText(root, L"empty", REG_SZ, std::wstring(1, L'\0'));

    // Windows hands back the 16 bytes stored, so the line feed is the last
    // character and goes; Wine adds a terminator that was never stored, and
    // the value reads there as the terminated one does.
    const std::wstring unterminated =
        QueriedBytes(root, keys.Subkey(), L"unterminated") == 16 ? L"padded" : L"padded\n";
    // Status 0 is a string that was read, 1 nothing there, 2 a value that is there but has the
    // wrong type or is too long. The text is empty unless the status is 0, and %TEMP% comes back
    // unexpanded.
    const struct {
      const wchar_t* name;
      std::int32_t status;
      std::wstring value;
    } cases[] = {
        {L"absent", 1, L""},
        {L"dword", 2, L""},
        {L"terminated", 0, L"padded\n"},  // the blanks before the terminator stay
        {L"unterminated", 0, unterminated},
        {L"expand", 0, L"%TEMP%\\x"},
        {L"", 0, L"default"},
        {L"fits", 0, std::wstring(2047, L'a')},
        {L"too long", 2, L""},
        {L"empty", 0, L""},
    };
    for (const auto& c : cases) {
      const RegStringRead got = read(c.name);
      EXPECT_EQ(got.status, c.status) << "[" << c.name << "]";
      EXPECT_EQ(got.value, c.value) << "[" << c.name << "]";
    }
  }
}

TEST(RegistryValues, UserWritesCreateKeysAndDeletionsLeaveNoKeyBehind) {
  ScratchKeys keys;
  // Neither "a" nor "b" exists yet, so the first write has to create the whole path.
  const std::wstring nested = keys.Subkey() + L"\\a\\b";
  ASSERT_TRUE(qbzip::WriteUserRegString(nested, L"text", L"\uD55C x"));
  ASSERT_TRUE(qbzip::WriteUserRegString(nested, L"", L""));
  ASSERT_TRUE(qbzip::WriteUserRegDword(nested, L"number", 0xFFFFFFFFu));
  EXPECT_EQ(qbzip::ReadUserRegString(nested, L"text").value, L"\uD55C x");

  DWORD type = 0;
  BYTE data[16];
  DWORD size = sizeof(data);
  // The null value name reads back the default value written with the empty name above. Going
  // straight to the platform shows the stored type and byte count, which the string reader doesn't
  // return.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, nested.c_str(), nullptr, RRF_RT_ANY, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 2u) << "an empty text is its terminator";
  DWORD number = 0;
  // The call above left 2 in size, too small for a DWORD, so the capacity is set again.
  size = sizeof(number);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, nested.c_str(), L"number", RRF_RT_REG_DWORD, &type, &number, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 0xFFFFFFFFu);

  EXPECT_EQ(qbzip::DeleteUserRegValue(nested, L"text"), ERROR_SUCCESS);
  EXPECT_EQ(qbzip::ReadUserRegString(nested, L"text").status, 1);
  EXPECT_EQ(qbzip::DeleteUserRegValue(nested, L"text"), ERROR_SUCCESS) << "a missing value is not reported";
  // A missing key is reported, unlike a missing value in a key that exists.
  EXPECT_EQ(qbzip::DeleteUserRegValue(keys.Subkey() + L"\\none", L"text"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(keys.KeyExists(keys.Subkey() + L"\\none")) << "a deletion created a key";

  // Takes "b" and its values along, but must leave the parent key standing.
  EXPECT_TRUE(qbzip::DeleteUserRegTree(keys.Subkey() + L"\\a"));
  EXPECT_FALSE(keys.KeyExists(keys.Subkey() + L"\\a"));
  EXPECT_TRUE(keys.KeyExists(keys.Subkey()));
  EXPECT_TRUE(qbzip::DeleteUserRegTree(keys.Subkey() + L"\\a")) << "a missing tree is no error";
  // An empty subkey would mean the root itself, so it has to be refused, and Software must still
  // be there afterwards.
  EXPECT_FALSE(qbzip::DeleteUserRegTree(L""));
  EXPECT_TRUE(keys.KeyExists(L"Software"));
}

}  // namespace
