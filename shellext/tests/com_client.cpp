/*
 * Loads a copy of the shell-extension library into the test process, calls its exports and COM
 * objects directly, and turns what they do into plain values a test can compare. A Scenario ties
 * the helpers together: a call goes through ShellExtension::Create into the library, and the
 * effects come back as launch records, log lines, menu entries or message-box text. The marker,
 * the ExePath registry values and the hook variables are shared beyond one test, so scenarios
 * should run one after another. Objects from the library must be released before the global
 * environment unloads it at the end of the run.
 */
#include "shellext/tests/com_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "catalogue/translator.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/drop_blocks.h"
#include "shellext/tests/test_objects.h"

namespace shelltest {

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to this source. An id that the library's class factory does not
// know makes Create return an empty pointer.
const CLSID kClassicClass = {0x6C1D4E2B, 0x8A37, 0x4F19, {0xB2, 0xC5, 0x39, 0xE0, 0x7A, 0x1D, 0x5F, 0x84}};
const CLSID kWin11Class = {0xD4A7B913, 0x2E5C, 0x4B8A, {0x9F, 0x31, 0xC6, 0xE2, 0x05, 0x7B, 0x8D, 0x2A}};

// Both conversions pass a bare C string, so text is taken only up to its first null character.
std::wstring Widen(const std::string& utf8) { return Utf8ToUtf16(utf8.c_str()); }
std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(wide.c_str()); }

namespace {

// An unset variable gives an empty path, which the ShellExtension constructor tests before it
// copies anything.
std::wstring EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? Widen(value) : std::wstring();
}

// Only makes a name; the caller creates the folder. The process id keeps test programs running
// side by side apart, and the counter separates calls within one: the third call in process 1234
// with prefix "qbshx-" gives "qbshx-1234-3" under the temporary folder.
std::wstring UniqueTempPath(const wchar_t* prefix) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base(temp, n);
  // GetTempPathW ends its result with a backslash, which is dropped because the join below adds
  // its own.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  return base + L"\\" + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// Replaces an existing file. The assertion leaves only this function, so a caller such as MakeFile
// carries on and still returns the path after a failure; the test is marked as failed all the
// same.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  qbzip::UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << Narrow(path);
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A shell item that knows nothing but its text. The path is never parsed or looked up, so a test
// can present names that the real shell would refuse; everything except the file-system path
// answers E_NOTIMPL with its output cleared.
class NamedItem final : public TestObject<IShellItem> {
 public:
  explicit NamedItem(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetParent(IShellItem** parent) override {
    if (parent != nullptr) *parent = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN kind, LPWSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (kind != SIGDN_FILESYSPATH) return E_NOTIMPL;
    *name = static_cast<LPWSTR>(CoTaskMemAlloc((path_.size() + 1) * sizeof(wchar_t)));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*name, path_.c_str(), (path_.size() + 1) * sizeof(wchar_t));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF* attributes) override {
    if (attributes != nullptr) *attributes = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int* order) override {
    if (order != nullptr) *order = 0;
    return E_NOTIMPL;
  }

 private:
  std::wstring path_;
};

// Supports only counting and indexing. Code under test that tries EnumItems, attributes or a
// property store gets E_NOTIMPL and has to cope without them.
class NamedItemArray final : public TestObject<IShellItemArray> {
 public:
  explicit NamedItemArray(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF* attributes) override {
    if (attributes != nullptr) *attributes = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<DWORD>(paths_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemAt(DWORD index, IShellItem** item) override {
    // Each call makes a new item, so asking twice for one index gives two distinct objects. An
    // index at or past the count gives null and E_INVALIDARG.
    if (item == nullptr) return E_POINTER;
    *item = index < paths_.size() ? new NamedItem(paths_[index]) : nullptr;
    return *item != nullptr ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems** items) override {
    if (items != nullptr) *items = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<std::wstring> paths_;
};

// Asks for the size first, then for the data. RRF_NOEXPAND keeps the %NAME% parts of a
// REG_EXPAND_SZ value as written; without it the restored value would hold expanded text. False
// means the value is absent or could not be read.
bool ReadValue(HKEY root, DWORD& type, std::vector<BYTE>& bytes) {
  DWORD size = 0;
  if (RegGetValueW(root, L"Software\\QuorZip", L"ExePath", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  bytes.resize(size);
  return RegGetValueW(root, L"Software\\QuorZip", L"ExePath", RRF_RT_ANY | RRF_NOEXPAND, &type, bytes.data(),
                      &size) == ERROR_SUCCESS;
}

// The byte count includes the terminator, as string values in the registry require: "abc" is
// stored as 8 bytes. Writing under HKEY_LOCAL_MACHINE normally needs an elevated process, and
// without one the assertion fails the test.
void WriteValue(HKEY root, const std::wstring& value, DWORD type) {
  LSTATUS status = RegSetKeyValueW(root, L"Software\\QuorZip", L"ExePath", type, value.c_str(),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(status, ERROR_SUCCESS);
}

// The status is dropped because the value is often absent already, which is the state wanted.
void DeleteValue(HKEY root) { RegDeleteKeyValueW(root, L"Software\\QuorZip", L"ExePath"); }

}  // namespace

// ---- ShellExtension ----

ShellExtension::ShellExtension() {
  // Nothing is reported when a step here fails. The function pointers simply stay null, and
  // GetClassObject and CanUnloadNow then answer E_UNEXPECTED.
  std::wstring built = EnvPath("QB_SHELLEXT_DLL");
  folder_ = UniqueTempPath(L"qbshx-lib-");
  CreateDirectoryW(folder_.c_str(), nullptr);
  std::wstring copy = folder_ + L"\\quorbit-shellext.dll";
  if (!built.empty() && CopyFileW(built.c_str(), copy.c_str(), FALSE)) module_ = LoadLibraryW(copy.c_str());
  if (module_ != nullptr) {
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow_ =
        reinterpret_cast<decltype(canUnloadNow_)>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    notifyAssoc_ =
        reinterpret_cast<decltype(notifyAssoc_)>(reinterpret_cast<void*>(GetProcAddress(module_, "NotifyAssoc")));
  }
}

ShellExtension& ShellExtension::Get() {
  // Allocated once and never deleted, so no destructor frees the DLL during static destruction;
  // ComEnvironment calls Unload at a known moment instead. Unload does not reset this pointer, so
  // a later Get returns the unloaded object and does not load again.
  static ShellExtension* library = new ShellExtension();
  return *library;
}

HRESULT ShellExtension::GetClassObject(REFCLSID classId, REFIID iid, void** out) const {
  return getClassObject_ != nullptr ? getClassObject_(classId, iid, out) : E_UNEXPECTED;
}
HRESULT ShellExtension::CanUnloadNow() const { return canUnloadNow_ != nullptr ? canUnloadNow_() : E_UNEXPECTED; }
void ShellExtension::NotifyAssoc() const {
  if (notifyAssoc_ != nullptr) notifyAssoc_();
}

void ShellExtension::SetDevMarker(bool present) const {
  std::wstring marker = folder_ + L"\\.qb-dev";
  if (present)
    WriteBytes(marker, "");
  else
    DeleteFileW(marker.c_str());
}

void ShellExtension::Unload() {
  // The DLL has to leave the process before its folder is removed, since Windows does not delete a
  // loaded image. Clearing the pointers turns later calls into E_UNEXPECTED or no-ops instead of
  // jumps into unmapped code.
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  getClassObject_ = nullptr;
  canUnloadNow_ = nullptr;
  notifyAssoc_ = nullptr;
  RemoveTree(folder_);
}

// ---- files ----

TempFolder::TempFolder() : path_(UniqueTempPath(L"qbshx-")) { CreateDirectoryW(path_.c_str(), nullptr); }
TempFolder::~TempFolder() { RemoveTree(path_); }

std::wstring TempFolder::MakeFile(const std::wstring& relative, const std::string& bytes) const {
  std::wstring path = *this / relative;
  WriteBytes(path, bytes);
  return path;
}

std::wstring TempFolder::MakeFolder(const std::wstring& relative) const {
  std::wstring path = *this / relative;
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

// Works depth first, because RemoveDirectoryW removes only empty folders. Failures are ignored, so
// a file still held open leaves its parent folders behind without failing the test.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  qbzip::UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search) {
    do {
      std::wstring name = found.cFileName;
      // In a do-while loop, continue still evaluates the condition, so the search advances.
      // Without this test the recursion would enter the folder itself and its parent.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        RemoveTree(child);
      else
        DeleteFileW(child.c_str());
    } while (FindNextFileW(search.get(), &found));
  }
  RemoveDirectoryW(path.c_str());
}

// The wide sharing flags allow reading while another handle still has the file open for writing. A
// missing file and an empty one both give an empty string.
std::string ReadWholeFile(const std::wstring& path) {
  qbzip::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

std::string EmptyZipBytes() {
  static const unsigned char kZip[] = {
      0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0xac, 0x2a, 0x93, 0xd8,
      0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x68,
      0x69, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x50, 0xac,
      0x2a, 0x93, 0xd8, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b,
      0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x33, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00,
      0x00, 0x00};
  return std::string(reinterpret_cast<const char*>(kZip), sizeof kZip);
}

// ---- data objects and shell items ----

ComPtr<IDataObject> FileDrop(const std::vector<std::wstring>& paths) {
  using namespace qbzip::testing;
  return ComPtr<IDataObject>::Adopt(new TestDataObject(true, WideDropBlock(DropListOf(paths))));
}

ComPtr<IDataObject> TextOnlyData() { return ComPtr<IDataObject>::Adopt(new TestDataObject(false, {'h', 0, 0, 0})); }

ComPtr<IDataObject> RawDrop(const std::vector<unsigned char>& block) {
  return ComPtr<IDataObject>::Adopt(new TestDataObject(true, block));
}

// All or nothing: if one of three names does not parse, two lists are left against three names and
// the result is an empty pointer, not a shorter array.
ComPtr<IShellItemArray> ShellItems(const std::vector<std::wstring>& names) {
  std::vector<PIDLIST_ABSOLUTE> lists;
  for (const std::wstring& name : names) {
    PIDLIST_ABSOLUTE list = nullptr;
    if (SUCCEEDED(SHParseDisplayName(name.c_str(), nullptr, &list, 0, nullptr)) && list != nullptr)
      lists.push_back(list);
  }
  ComPtr<IShellItemArray> items;
  if (lists.size() == names.size())
    SHCreateShellItemArrayFromIDLists(static_cast<UINT>(lists.size()),
                                      const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()), items.Put());
  // The lists from SHParseDisplayName belong to this function whether or not an array was made, so
  // they are freed on both paths.
  for (PIDLIST_ABSOLUTE list : lists) CoTaskMemFree(list);
  return items;
}

ComPtr<IShellItemArray> NamedItems(const std::vector<std::wstring>& fileSystemPaths) {
  return ComPtr<IShellItemArray>::Adopt(new NamedItemArray(fileSystemPaths));
}

std::wstring FullPathInThisProcess(const std::wstring& name) {
  wchar_t full[32768];
  DWORD n = GetFullPathNameW(name.c_str(), 32768, full, nullptr);
  // Zero means failure. When the buffer is too small the call returns the size it needs, so a
  // count of 32768 or more does not describe text in the buffer.
  return n > 0 && n < 32768 ? std::wstring(full, n) : std::wstring();
}

// ---- registry and environment ----

ExePathValues::ExePathValues() {
  // Both values are saved before either is cleared. Each test then starts with no ExePath from the
  // machine it runs on, provided the process may delete the values.
  user_.present = ReadValue(HKEY_CURRENT_USER, user_.type, user_.bytes);
  machine_.present = ReadValue(HKEY_LOCAL_MACHINE, machine_.type, machine_.bytes);
  ClearUser();
  ClearMachine();
}

ExePathValues::~ExePathValues() {
  const std::pair<HKEY, const Saved*> both[] = {{HKEY_CURRENT_USER, &user_}, {HKEY_LOCAL_MACHINE, &machine_}};
  for (const auto& [root, saved] : both) {
    // Deleting first covers a value that was absent at the start. A value that was present goes
    // back with its original type and raw bytes.
    DeleteValue(root);
    if (saved->present)
      RegSetKeyValueW(root, L"Software\\QuorZip", L"ExePath", saved->type, saved->bytes.data(),
                      static_cast<DWORD>(saved->bytes.size()));
  }
}

void ExePathValues::SetUser(const std::wstring& value, DWORD type) const { WriteValue(HKEY_CURRENT_USER, value, type); }
void ExePathValues::SetMachine(const std::wstring& value, DWORD type) const {
  WriteValue(HKEY_LOCAL_MACHINE, value, type);
}
void ExePathValues::ClearUser() const { DeleteValue(HKEY_CURRENT_USER); }
void ExePathValues::ClearMachine() const { DeleteValue(HKEY_LOCAL_MACHINE); }

HookVariables::~HookVariables() {
  // Runs backwards so that the oldest saved value is written last. With A set at the start and Set
  // called for B and then C, the list holds A, B; restoring B and then A ends at A.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) SetEnvironmentVariableW(it->first.c_str(), it->second.c_str());
  // Has to follow the loop above. A name unset at the start and then given B and C is listed here
  // and also saved as B; this step removes the B just written.
  for (const std::wstring& name : unset_) SetEnvironmentVariableW(name.c_str(), nullptr);
}

void HookVariables::Set(const wchar_t* name, const std::wstring& value) {
  std::vector<wchar_t> old(32768);
  DWORD n = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
  if (n > 0 && n < old.size())
    saved_.emplace_back(name, std::wstring(old.data(), n));
  else
    unset_.emplace_back(name);
  // Passing null removes the variable, so an empty value means unset.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// ---- recorder ----

Recorder::Recorder(const TempFolder& folder) {
  // The records folder is only named here, not created; until it exists, WaitForRecords finds
  // nothing.
  std::wstring home = folder.MakeFolder(L"Quorbit 테스트");
  program_ = home + L"\\quorbit-zip.exe";
  records_ = home + L"\\records";
  std::wstring built = EnvPath("QB_RECORDER_EXE");
  // An ASSERT macro contains a return and cannot be used in a constructor, so this only records
  // the failure.
  EXPECT_TRUE(CopyFileW(built.c_str(), program_.c_str(), FALSE)) << "QB_RECORDER_EXE: " << Narrow(built);
}

// Returns as soon as at least `count` records exist, possibly with more, or with fewer once the
// time is up. One look is taken even with `waitMs` of 0. Records come in directory order, which
// need not be the order of the starts.
std::vector<LaunchRecord> Recorder::WaitForRecords(std::size_t count, DWORD waitMs) const {
  std::vector<LaunchRecord> records;
  ULONGLONG until = GetTickCount64() + waitMs;
  for (;;) {
    // Every pass reads all files afresh; keeping earlier results would count the same record
    // twice.
    records.clear();
    WIN32_FIND_DATAW found;
    qbzip::UniqueFindHandle search(FindFirstFileW((records_ + L"\\*.rec").c_str(), &found));
    if (search) {
      do {
        std::wstring text = Widen(ReadWholeFile(records_ + L"\\" + found.cFileName));
        LaunchRecord record;
        std::size_t start = 0;
        while (start < text.size()) {
          std::size_t end = text.find(L'\n', start);
          if (end == std::wstring::npos) end = text.size();
          std::wstring line = text.substr(start, end - start);
          // Only the first tab separates tag and value, so a value may itself contain tabs. The
          // line "arg", tab, "--mount" appends "--mount" to the arguments, while "arg" without a
          // tab appends an empty one. Other tags are skipped.
          std::size_t tab = line.find(L'\t');
          std::wstring tag = line.substr(0, tab);
          std::wstring value = tab == std::wstring::npos ? L"" : line.substr(tab + 1);
          if (tag == L"line") record.commandLine = value;
          if (tag == L"cwd") record.folder = value;
          if (tag == L"arg") record.args.push_back(value);
          start = end + 1;
        }
        records.push_back(std::move(record));
      } while (FindNextFileW(search.get(), &found));
    }
    if (records.size() >= count || GetTickCount64() >= until) return records;
    Sleep(50);
  }
}

void Recorder::Clear() const { RemoveTree(records_); }

// ---- message boxes ----

namespace {

// Carries the wanted process id into the window enumeration and the match back out, through its
// LPARAM.
struct BoxSearch {
  DWORD process;
  HWND found;
};

// TRUE asks EnumWindows for the next window and FALSE ends the search. Checking the process id
// first keeps a box of the same title in another program from being closed.
BOOL CALLBACK FindQuorbitBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process || !IsWindowVisible(window)) return TRUE;
  wchar_t className[32] = {};
  wchar_t caption[64] = {};
  GetClassNameW(window, className, 32);
  GetWindowTextW(window, caption, 64);
  // "#32770" is the system's window class for dialogs, message boxes included; the caption narrows
  // it to the extension's own.
  if (std::wcscmp(className, L"#32770") == 0 && std::wcscmp(caption, L"Quorbit Zip") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM context) {
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  if (_wcsicmp(className, L"Static") != 0) return TRUE;
  wchar_t text[2048] = {};
  GetWindowTextW(child, text, 2048);
  // Appends without a separator, so several static controls run together. A control without text,
  // such as the icon, adds nothing.
  if (text[0] != L'\0') *reinterpret_cast<std::wstring*>(context) += text;
  return TRUE;
}

}  // namespace

// The thread starts in the body, when `text_` and `stop_` are already built. In the initialiser
// list it would start before them, since `watcher_` is declared first. Create the object before
// the call that opens the box, because that call blocks its thread.
MessageBoxCloser::MessageBoxCloser(DWORD waitMs) {
  watcher_ = std::thread([this, waitMs] {
    ULONGLONG until = GetTickCount64() + waitMs;
    while (!stop_ && GetTickCount64() < until) {
      BoxSearch search{GetCurrentProcessId(), nullptr};
      EnumWindows(FindQuorbitBox, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        // The text is read before the click is posted, while the box still exists. Posting does
        // not wait for the box to handle the click, and the watcher then ends, so a second box
        // stays open.
        EnumChildWindows(search.found, CollectStaticText, reinterpret_cast<LPARAM>(&text_));
        PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
      }
      Sleep(50);
    }
  });
}

MessageBoxCloser::~MessageBoxCloser() {
  // Destroying a thread that is still joinable would terminate the program. The flag cuts the wait
  // short, usually to within one 50 ms sleep.
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
}

std::wstring MessageBoxCloser::Text() {
  // Ends the watch as well, so call this after the call that shows the box has returned; earlier,
  // it may stop the watcher before a box appears. The join also makes reading `text_` sound
  // without a lock.
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
  return text_;
}

// A final line feed adds no empty last line, but blank lines in between are kept: "A", two line
// feeds, "B" and a line feed give three entries.
std::vector<std::wstring> LogLines(const std::wstring& path) {
  std::wstring text = Widen(ReadWholeFile(path));
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<MenuEntry> MenuEntries(HMENU menu) {
  std::vector<MenuEntry> entries;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    // Set up anew for each item because the call overwrites `cch` with the text length; a reused
    // value would shrink the buffer for the next item.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_BITMAP;
    info.dwTypeData = text;
    info.cch = 512;
    MenuEntry entry;
    if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) {
      entry.id = info.wID;
      entry.text = text;
      entry.separator = (info.fType & MFT_SEPARATOR) != 0;
      entry.bitmap = info.hbmpItem;
    }
    // Added even when the query failed, so an index in the result is still the position in the
    // menu.
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace shelltest

namespace shelltest {
namespace {

// COM on the test thread, as on an Explorer thread; the library goes at the end.
class ComEnvironment : public ::testing::Environment {
 public:
  // OLE rather than plain COM, as drag and drop needs it. SUCCEEDED also accepts S_FALSE, which
  // reports that the thread was initialised before.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override {
    ShellExtension::Get().Unload();
    OleUninitialize();
  }
};

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object and deletes it; the pointer itself is never read.
[[maybe_unused]] ::testing::Environment* const kComEnvironment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace
}  // namespace shelltest

namespace shelltest {

// The members are ready by now: the folder, the recorder inside it, and `exePath`, which has
// cleared both registry values. Writing the user value has to come after that clearing.
Scenario::Scenario() { exePath.SetUser(recorder.Program()); }

// The marker goes first. The members then end in reverse order: variables and registry values are
// put back before the folder with the recorder is deleted.
Scenario::~Scenario() { ShellExtension::Get().SetDevMarker(false); }

void Scenario::UseHookLog() {
  ShellExtension::Get().SetDevMarker(true);
  DeleteFileW(logPath.c_str());
  hooks.Set(L"QB_ZIP_DROPTEST_LOG", logPath);
}

void Scenario::UseSelectionLog() {
  ShellExtension::Get().SetDevMarker(true);
  // An older log would mix its selections with the new ones, so each call starts without a file.
  DeleteFileW(selectionLogPath.c_str());
  hooks.Set(L"QB_ZIP_DROPTEST_SELECTION", selectionLogPath);
}

std::vector<std::vector<std::wstring>> Scenario::Selections() const {
  std::vector<std::vector<std::wstring>> selections;
  for (const std::wstring& line : LogLines(selectionLogPath)) {
    // Searching backwards from position 0 matches only at the start of the line. The lines
    // "SELECTION 2", "C:\a", "C:\b", "SELECTION 0" give two selections, the first with two paths
    // and the second empty. The number is not checked against the paths.
    if (line.rfind(L"SELECTION ", 0) == 0)
      selections.emplace_back();
    else if (!selections.empty())
      selections.back().push_back(line);
    else
      ADD_FAILURE() << "a path before any selection: " << Narrow(line);
  }
  return selections;
}

// If the target cannot be created, the outcome keeps its initial values: 0xFFFF for both effects
// and E_UNEXPECTED.
DropOutcome DropOn(IDataObject* data) {
  DropOutcome outcome;
  ComPtr<IDropTarget> target = ShellExtension::Get().Create<IDropTarget>(kClassicClass, IID_IDropTarget);
  if (!target) return outcome;
  POINTL point{10, 10};
  outcome.entered = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(data, MK_LBUTTON, point, &outcome.entered);
  // The effect is an in-out argument: allowed effects go in and the chosen one comes out. Each of
  // the three calls therefore gets a fresh value, and hovering has to choose the same effect as
  // entering.
  DWORD over = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, point, &over);
  EXPECT_EQ(over, outcome.entered);
  outcome.dropped = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  outcome.result = target->Drop(data, MK_LBUTTON, point, &outcome.dropped);
  return outcome;
}

void Scenario::HoldClock(std::uint64_t milliseconds) {
  ShellExtension::Get().SetDevMarker(true);
  hooks.Set(L"QB_ZIP_DROPTEST_CLOCK", std::to_wstring(milliseconds));
}

ComPtr<IShellExtInit> Scenario::MenuObject(const std::vector<std::wstring>& paths) const {
  ComPtr<IShellExtInit> init = ShellExtension::Get().Create<IShellExtInit>(kClassicClass, IID_IShellExtInit);
  EXPECT_TRUE(init);
  // The temporary data object is held here only until the end of this statement. A failed check
  // does not stop the test, so the object is returned even when Initialize failed.
  if (init) EXPECT_EQ(init->Initialize(nullptr, FileDrop(paths).Get(), nullptr), S_OK);
  return init;
}

ComPtr<IContextMenu> Scenario::ContextMenu(const std::vector<std::wstring>& paths) const {
  ComPtr<IShellExtInit> init = MenuObject(paths);
  ComPtr<IContextMenu> menu;
  // The menu reference keeps the underlying object alive after `init` is released on return. The
  // result is empty if the object could not be created.
  if (init) EXPECT_EQ(init->QueryInterface(IID_IContextMenu, menu.PutVoid()), S_OK);
  return menu;
}

// Each path is quoted even without spaces, while the switch is not: program C:\q.exe, switch
// --mount and path C:\a give "C:\q.exe" --mount "C:\a". A null switch leaves no extra space.
std::wstring ExpectedCommandLine(const std::wstring& program, const wchar_t* switchArg,
                                 const std::vector<std::wstring>& paths) {
  std::wstring line = L"\"" + program + L"\"";
  if (switchArg != nullptr) line += std::wstring(L" ") + switchArg;
  for (const std::wstring& path : paths) line += L" \"" + path + L"\"";
  return line;
}

std::wstring ExpectedSpawn(const std::wstring& program, const wchar_t* switchArg,
                           const std::vector<std::wstring>& paths, const std::wstring& folder) {
  return L"SPAWN\t" + ExpectedCommandLine(program, switchArg, paths) + L"\t" + folder;
}

// Null is the proper answer for "qbzL", and also what an unknown verb returns, but the latter
// fails the test as well. The comparison is case-sensitive. The strings are literals, so callers
// may keep the pointers.
const wchar_t* SwitchOfVerb(const std::wstring& verb) {
  struct Pair {
    const wchar_t* verb;
    const wchar_t* switchArg;
  };
  static const Pair kPairs[] = {{L"qbzM", L"--mount"},          {L"qbzE", L"--extract-to"},
                                {L"qbzX", L"--extract-here"},   {L"qbzB", L"--extract-dialog"},
                                {L"qbzQ", L"--zip-here"},       {L"qbzU", L"--zip-each"},
                                {L"qbzL", nullptr}};
  for (const Pair& pair : kPairs)
    if (verb == pair.verb) return pair.switchArg;
  ADD_FAILURE() << "unknown verb " << Narrow(verb);
  return nullptr;
}

}  // namespace shelltest
