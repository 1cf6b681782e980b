// The settings store against the registry, with values seeded by Wine's own
// reg.exe. This process's HKCU is redirected to a private key for each test
// (PrivateUserKey), so the store's "Software\Quorbit Zip" lands there and no
// other test's settings are touched.
#include "desktop/jobs/settings_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"

namespace {

using qbzip::ReadSettingDword;
using qbzip::ReadSettingString;

class SettingsStore : public ::testing::Test {
 protected:
  // ProbeMode is shared by the whole process, so it is cleared on both sides of a test. TearDown
  // also runs after a failed ASSERT, which keeps a test that stopped while probing from muting the
  // writes of the next one.
  void SetUp() override { qbzip::ProbeMode = false; }
  void TearDown() override { qbzip::ProbeMode = false; }

  // The store's key as reg.exe (another process, without the redirection) names it.
  std::wstring SeedKey() const { return L"HKCU\\" + user_.Name() + L"\\Software\\Quorbit Zip"; }

  // Starts a program without a console window, waits for it to end and returns its exit code. A
  // failed start is recorded as a test failure and gives 0xFFFFFFFF, so callers comparing with 0
  // fail too. The command line is taken by value because CreateProcessW may write into the buffer
  // it is given.
  static DWORD Run(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "could not start a program (" << qbzip::testing::ErrorCodeText(GetLastError()) << ")";
      return 0xFFFFFFFF;
    }
    // Both handles belong to this process and are owned from here on, so every later return closes
    // them.
    qbzip::UniqueHandle process(info.hProcess), thread(info.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.get(), &code);
    return code;
  }

  // The /f switch overwrites an existing value without a question; a prompt would leave Run
  // waiting. Name and data go into the command line unescaped, so data must hold no quote and must
  // not end in a backslash. A failed ASSERT leaves this helper but not the test that called it.
  void RegAdd(const wchar_t* name, const wchar_t* type, const std::wstring& data) {
    ASSERT_EQ(Run(L"reg.exe add \"" + SeedKey() + L"\" /v " + name + L" /t " + type + L" /d \"" + data + L"\" /f"),
              0u)
        << name;
  }

  // REG_SZ values with exact bytes (hex(1)), through reg.exe import.
  void RegImportText(const wchar_t* name, const std::string& hexBytes) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "qb-settings-" + std::to_string(GetCurrentProcessId()) + ".reg";
    const std::wstring seedKey = SeedKey();
    // Each wide character is narrowed to one char, which keeps the text intact for ASCII key
    // names.
    std::string keyName(seedKey.begin(), seedKey.end());
    // Registry files need the root spelled out, so the four characters of "HKCU" are replaced.
    keyName.replace(0, 4, "HKEY_CURRENT_USER");
    {
      // Version 5 files are UTF-16 and take hex(1) bytes as they are.
      const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[" +
                                std::wstring(keyName.begin(), keyName.end()) + L"]\r\n\"" + name +
                                L"\"=hex(1):" + std::wstring(hexBytes.begin(), hexBytes.end()) + L"\r\n";
      // The stream lives in this inner block so that it is flushed and closed before reg.exe opens
      // the file.
      std::ofstream out(file, std::ios::binary);
      // FF FE is the byte order mark of little-endian UTF-16; the loop below matches it by writing
      // the low byte first, so '[' becomes 5B 00.
      out.write("\xFF\xFE", 2);
      for (wchar_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }
    EXPECT_EQ(Run(L"reg.exe import \"" + std::wstring(file.begin(), file.end()) + L"\""), 0u) << file;
    DeleteFileA(file.c_str());
  }

  // Opening, unlike creating, leaves a missing key missing, so this check can be repeated without
  // changing what it tests.
  bool StoreKeyExists() const {
    qbzip::UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, qbzip::kSettingsKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
  }

  // The test framework builds a new fixture object for each test, so each one gets its own
  // redirected key.
  qbzip::testing::PrivateUserKey user_;
};

// Every default passed in the second half differs from the seeded value, so a result shows whether
// the store or the default supplied it. The first reads run before any seeding because they need
// the key to be absent.
TEST_F(SettingsStore, MissingKeyWrongKindsAndLengthsReadAsTheDefault) {
  EXPECT_EQ(ReadSettingDword(L"setListPt", 12), 12u);
  EXPECT_EQ(ReadSettingString(L"setDefFmt", L"zip"), L"zip");
  EXPECT_FALSE(StoreKeyExists()) << "a read creates nothing";

  RegAdd(L"setListPt", L"REG_SZ", L"14");
  RegAdd(L"setGrid", L"REG_DWORD", L"1");
  RegAdd(L"setDefFmt", L"REG_EXPAND_SZ", L"7z");
  RegAdd(L"setDefEnc", L"REG_MULTI_SZ", L"aes128");
  RegAdd(L"setExConflict", L"REG_DWORD", L"2");
  // With its terminator this text takes 512 units, or 1,024 bytes.
  RegAdd(L"exDest", L"REG_SZ", std::wstring(511, L'd'));
  RegAdd(L"setDefSplit", L"REG_SZ", std::wstring(600, L's'));
  // The number 1024 would fit into 32 bits, so the refusal expected below depends on the kind and
  // size of the value, not on its amount.
  RegAdd(L"winW", L"REG_QWORD", L"1024");
  RegAdd(L"setExMakeDir", L"REG_SZ", L"");

  EXPECT_EQ(ReadSettingDword(L"setListPt", 12), 12u) << "a text is no number";
  EXPECT_EQ(ReadSettingDword(L"setGrid", 0), 1u);
  EXPECT_EQ(ReadSettingString(L"setDefFmt", L"zip"), L"zip") << "REG_EXPAND_SZ is not REG_SZ";
  EXPECT_EQ(ReadSettingString(L"setDefEnc", L"aes256"), L"aes256") << "REG_MULTI_SZ is not REG_SZ";
  EXPECT_EQ(ReadSettingString(L"setExConflict", L"ask"), L"ask") << "a number is no text";
  EXPECT_EQ(ReadSettingString(L"exDest", L"-"), std::wstring(511, L'd')) << "511 characters fit";
  EXPECT_EQ(ReadSettingString(L"setDefSplit", L"0"), L"0") << "600 characters do not";
  EXPECT_EQ(ReadSettingDword(L"winW", 0), 0u) << "eight bytes do not fit a DWORD";
  EXPECT_EQ(ReadSettingString(L"setExMakeDir", L"default"), L"") << "empty is a value";
}

TEST_F(SettingsStore, TerminatorsAreNotPartOfTheText) {
  RegImportText(L"setDefFmt", "37,00,7a,00,00,00,00,00");  // "7z" and two terminators
  RegImportText(L"setDefEnc", "61,00,65,00,73,00");        // "aes" without a terminator
  EXPECT_EQ(ReadSettingString(L"setDefFmt", L"zip"), L"7z");
  EXPECT_EQ(ReadSettingString(L"setDefEnc", L"aes256"), L"aes");
}

TEST_F(SettingsStore, WritesReadBackAndResetRemovesExactlyItsValues) {
  qbzip::WriteSettingDword(L"setListPt", 16);
  qbzip::WriteSettingString(L"setDefFmt", L"tzst");
  qbzip::WriteSettingString(L"exDest", L"C:\\\uD55C\uAE00 \uD3F4\uB354");
  EXPECT_EQ(ReadSettingDword(L"setListPt", 12), 16u);
  EXPECT_EQ(ReadSettingString(L"setDefFmt", L"zip"), L"tzst");
  EXPECT_EQ(ReadSettingString(L"exDest", L""), L"C:\\\uD55C\uAE00 \uD3F4\uB354");

  // Stored as REG_SZ with its terminator.
  qbzip::UniqueRegKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, qbzip::kSettingsKey, 0, KEY_READ, key.put()), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks for the kind and the size in bytes without fetching the text.
  ASSERT_EQ(RegQueryValueExW(key.get(), L"setDefFmt", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Four characters and a terminator make five units of two bytes.
  EXPECT_EQ(size, 10u);

  RegAdd(L"someoneElse", L"REG_SZ", L"stays");
  // Numbers replace the texts written earlier on purpose: a text that survived the reset would
  // read as the default 7 and go unnoticed, while a surviving 1 shows.
  for (const wchar_t* name : qbzip::SettingNames) qbzip::WriteSettingDword(name, 1);
  qbzip::ResetSettings();
  for (const wchar_t* name : qbzip::SettingNames) EXPECT_EQ(ReadSettingDword(name, 7), 7u) << name;
  EXPECT_EQ(ReadSettingString(L"someoneElse", L""), L"stays");
  EXPECT_TRUE(StoreKeyExists()) << "the key itself stays";
}

TEST_F(SettingsStore, ProbeModeWritesNothingAndResetCreatesNoKey) {
  qbzip::ResetSettings();
  EXPECT_FALSE(StoreKeyExists()) << "reset without a key creates none";

  qbzip::ProbeMode = true;
  qbzip::WriteSettingDword(L"setListPt", 20);
  qbzip::WriteSettingString(L"setDefFmt", L"7z");
  EXPECT_FALSE(StoreKeyExists()) << "no key created while probing";

  qbzip::ProbeMode = false;
  // Three different numbers tell the outcomes apart: 18 means nothing changed, 20 would mean the
  // probing write went through, and the default 12 would mean the reset did.
  qbzip::WriteSettingDword(L"setListPt", 18);
  qbzip::ProbeMode = true;
  qbzip::WriteSettingDword(L"setListPt", 20);
  qbzip::ResetSettings();
  EXPECT_EQ(ReadSettingDword(L"setListPt", 12), 18u) << "neither write nor reset while probing; reads still work";
}

}  // namespace
