// The shipped Windows programs as a user's system sees them, run under Wine:
// quorbit-arc answers a bare start with its usage error, quorbit-zip's
// self-test without paths starts and ends cleanly, the shell extension loads and exports
// its entry points, and each program carries the manifest that sets its code
// page, long-path and DPI behaviour.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::wstring Widen(const std::string& text) {
  // MultiByteToWideChar fails on a length of zero, so empty text returns early. The first call
  // below only measures; the second fills the string.
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// An unset variable and an empty one both give an empty string, which SetUp reports as not set.
std::wstring PathFromEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? Widen(value) : std::wstring();
}

// Owns one handle and must not be copied, or both copies would close it. Both invalid values are
// checked because CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

struct Module {
  HMODULE h = nullptr;
  ~Module() {
    if (h != nullptr) FreeLibrary(h);
  }
};

struct Outcome {
  bool started = false;
  DWORD exitCode = 0;
  std::string output;  // standard output and standard error together
};

// Runs a program to its end and collects what it prints through one pipe. When the pipe or the
// process cannot be created, `started` stays false and the other fields keep their defaults.
Outcome RunProgram(const std::wstring& program, const std::wstring& arguments) {
  Outcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0)) return outcome;
  // Both pipe ends were created inheritable; the child needs only the write end, so the read end
  // is taken back before it starts.
  SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
  Handle nul;
  // A child that reads its standard input gets end of file at once instead of waiting for a
  // console.
  nul.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.h;
  startup.hStdOutput = writeEnd.h;
  startup.hStdError = writeEnd.h;
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into this buffer, so it has to be a modifiable string.
  std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info))
    return outcome;
  Handle process, thread;
  process.h = info.hProcess;
  thread.h = info.hThread;
  // The parent's copy of the write end must go before reading starts: while it is open, ReadFile
  // never sees the end of the pipe and the loop below would hang. Clearing it keeps the destructor
  // from closing it twice.
  CloseHandle(writeEnd.h);
  writeEnd.h = nullptr;
  outcome.started = true;

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.h, buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.output.append(buffer, got);
  // The wait comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit. The exit code is final only once the process has ended.
  WaitForSingleObject(process.h, INFINITE);
  GetExitCodeProcess(process.h, &outcome.exitCode);
  return outcome;
}

// Reads the manifest resource without running any code of the file, as it is mapped as data only.
// Every failure gives an empty string, so the searches in the tests then fail.
std::string Manifest(const std::wstring& file) {
  Module module;
  module.h = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module.h == nullptr) return {};
  HRSRC found = FindResourceW(module.h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module.h, found);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  // The resource has no terminator, so its size sets the length. The bytes belong to the module
  // and are copied before `module` unloads it.
  return bytes != nullptr ? std::string(bytes, SizeofResource(module.h, found)) : std::string();
}

// googletest builds a new fixture for each test, so the paths are read anew each time, and a
// failed assertion in SetUp keeps the test body from running.
class WindowsPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(arc.empty()) << "QB_ARC_EXE not set";
    ASSERT_FALSE(zip.empty()) << "QB_ZIP_EXE not set";
    ASSERT_FALSE(shellext.empty()) << "QB_SHELLEXT_DLL not set";
  }
  std::wstring arc = PathFromEnv("QB_ARC_EXE");
  std::wstring zip = PathFromEnv("QB_ZIP_EXE");
  std::wstring shellext = PathFromEnv("QB_SHELLEXT_DLL");
};

TEST_F(WindowsPrograms, EngineWithoutArgumentsGivesItsUsageError) {
  Outcome run = RunProgram(arc, L"");
  ASSERT_TRUE(run.started) << "CreateProcess failed: " << GetLastError();
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_FALSE(run.output.empty());
}

TEST_F(WindowsPrograms, DesktopSelftestWithoutPathsSaysSoAndEnds) {
  Outcome selftest = RunProgram(zip, L"--no-ui --selftest");
  ASSERT_TRUE(selftest.started) << "CreateProcess failed: " << GetLastError();
  EXPECT_EQ(selftest.exitCode, 2u);
  // The comparison is exact and covers both streams, so an extra line on standard error or a
  // "\r\n" ending fails it too.
  EXPECT_EQ(selftest.output, "{\"op\":\"selftest\",\"error\":\"no-paths\",\"rc\":2}\n");
}

TEST_F(WindowsPrograms, ShellExtensionLoadsWithItsExports) {
  Module library;
  // A real load, unlike the one in Manifest: the library's entry point runs and its imports are
  // resolved, which the calls below need.
  library.h = LoadLibraryW(shellext.c_str());
  ASSERT_NE(library.h, nullptr) << "LoadLibraryW failed: " << GetLastError();

  FARPROC getClassObjectEntry = GetProcAddress(library.h, "DllGetClassObject");
  FARPROC canUnloadNowEntry = GetProcAddress(library.h, "DllCanUnloadNow");
  FARPROC notifyAssocEntry = GetProcAddress(library.h, "NotifyAssoc");
  ASSERT_NE(getClassObjectEntry, nullptr);
  ASSERT_NE(canUnloadNowEntry, nullptr);
  ASSERT_NE(notifyAssocEntry, nullptr);
  // Ordinals 1 to 3 in this order.
  EXPECT_EQ(GetProcAddress(library.h, MAKEINTRESOURCEA(1)), canUnloadNowEntry);
  // MAKEINTRESOURCEA passes the ordinal in place of a name. Equal addresses show that name and
  // number lead to the same function.
  EXPECT_EQ(GetProcAddress(library.h, MAKEINTRESOURCEA(2)), getClassObjectEntry);
  EXPECT_EQ(GetProcAddress(library.h, MAKEINTRESOURCEA(3)), notifyAssocEntry);

  using GetClassObject = HRESULT(__stdcall*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(__stdcall*)();
  // FARPROC does not carry the real parameters, so the pointer is cast to the true signature
  // before the call.
  auto getClassObject = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(getClassObjectEntry));
  auto canUnloadNow = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(canUnloadNowEntry));
  const CLSID unknownClass = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};
  // Starts as a non-null value, so the null check below proves that the refused request cleared
  // the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(unknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The refused request must leave no object or lock counted, or the library would report itself
  // still in use.
  EXPECT_EQ(canUnloadNow(), S_OK);
  // The program's picture as icon 1, for the menu entries.
  EXPECT_NE(FindResourceW(library.h, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
}

TEST_F(WindowsPrograms, ManifestsSetCodePageLongPathsAndDpi) {
  std::string arcManifest = Manifest(arc);
  // Only the start of the tag is matched, so attributes such as a namespace may follow; the next
  // check covers the value.
  EXPECT_NE(arcManifest.find("<activeCodePage"), std::string::npos) << arcManifest;
  EXPECT_NE(arcManifest.find(">UTF-8</activeCodePage>"), std::string::npos);
  EXPECT_NE(arcManifest.find(">true</longPathAware>"), std::string::npos);

  std::string zipManifest = Manifest(zip);
  EXPECT_NE(zipManifest.find(">UTF-8</activeCodePage>"), std::string::npos) << zipManifest;
  EXPECT_NE(zipManifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_NE(zipManifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(zipManifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
}

// The version every deliverable carries is the project's (CMake) version.
TEST_F(WindowsPrograms, DesktopCarriesTheProjectVersionAndItsIcon) {
  EXPECT_NE(Manifest(zip).find("version=\"0.11.14.0\""), std::string::npos);
  EXPECT_NE(Manifest(arc).find("version=\"0.11.14.0\""), std::string::npos);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(zip.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  // VerQueryValueW returns pointers into this block, so it must outlive `fixed` and `text`.
  ASSERT_TRUE(GetFileVersionInfoW(zip.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  // Each half packs two 16-bit numbers, high part first: 0.11 gives 11, and 14.0 gives 14 << 16 =
  // 917504.
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 11u);
  EXPECT_EQ(fixed->dwFileVersionLS, 14u << 16);
  wchar_t* text = nullptr;
  UINT textSize = 0;
  // The path names the string table by language 0409 and code page 04B0, so a table under another
  // pair would not be found.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &textSize));
  EXPECT_EQ(std::wstring(text), L"0.11.14");

  Module module;
  module.h = LoadLibraryExW(zip.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module.h, nullptr);
  // Icon 1 holds a picture drawn for each small size (and 256, stored as 0).
  HRSRC group = FindResourceW(module.h, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const unsigned char*>(LockResource(LoadResource(module.h, group)));
  ASSERT_NE(directory, nullptr);
  // The directory has a 6-byte header with the little-endian picture count at bytes 4 and 5, then
  // 14-byte entries that begin with the width. The third entry starts at 6 + 14 * 2 = 34 and
  // should hold 32.
  const int count = directory[4] | (directory[5] << 8);
  std::string widths;
  for (int i = 0; i < count; ++i) widths += std::to_string(directory[6 + 14 * i]) + " ";
  EXPECT_EQ(widths, "16 24 32 48 0 ");
  // Loaded without LR_SHARED, so the icon belongs to the test and has to be destroyed.
  HICON icon = static_cast<HICON>(LoadImageW(module.h, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
}

}  // namespace
