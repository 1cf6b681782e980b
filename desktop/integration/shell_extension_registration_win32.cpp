/*
 * Runs one registration pass and reports what came of it. EnsureShellExtensionWith changes nothing
 * without the shipped DLL or a program path; otherwise IsShellExtRegistered picks between
 * DeferToMachineRegistration and RegisterForUser. The per-user way checks the copied DLL by hash
 * before the registry names it. RegisterOpenDropTarget creates the COM object to see whether it
 * loads, so it has to run after the class keys were written or removed. The marker step comes last
 * and fills the state that tells the caller about a changed stamp.
 */
#include "desktop/integration/shell_extension_registration.h"

#include <windows.h>
#include <objbase.h>
#include <oleidl.h>
#include <shlobj.h>

#include <array>

#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/integration/shell_extension_rules.h"
#include "desktop/integration/integration_seam.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

// These strings are initialised in the order they stand, so kServerKey must stay below the
// kClassKey it is built from.
const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + kShellMenuClsid;
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
const std::wstring kExePathKey = L"Software\\QuorZip";
const std::wstring kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// The classes whose context menus carry the handler, and those whose old
// static verbs are switched off.
constexpr std::array<const wchar_t*, 2> kHandlerClasses = {L"*", L"Directory"};
constexpr std::array<const wchar_t*, 5> kLegacyDisableClasses = {L"*", L"Directory", L"Folder", L"CompressedFolder",
                                                                 L"AllFilesystemObjects"};
constexpr std::array<const wchar_t*, 2> kOldStaticVerbs = {L"QBZipHere", L"QBZipDialog"};

std::wstring HandlerKey(const wchar_t* shellClass, const wchar_t* handler) {
  return std::wstring(L"Software\\Classes\\") + shellClass + L"\\shellex\\ContextMenuHandlers\\" + handler;
}

bool IsFile(const std::wstring& path) { return SystemPathExists(path) && !SystemIsFolder(path); }

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) { return ToLowerCopy(a) == ToLowerCopy(b); }

// A failed read counts as a mismatch, so callers treat a missing value like one that names another
// class.
bool MatchesClsid(const RegStringRead& read) {
  return read.status == 0 && SameIgnoringCase(read.value, kShellMenuClsid);
}

std::wstring SourceDll() { return DirectoryOf(ProgramPath()) + L"\\resources\\quorbit-shellext.dll"; }

// Local application data + "\Quorbit Zip\shellext"; on a system without it,
// the roaming data folder of the program; empty when there is neither.
std::wstring CopyFolder() {
  const std::wstring local = LocalAppDataFolder();
  if (!local.empty()) return local + L"\\Quorbit Zip\\shellext";
  const std::wstring roaming = AppDataDir();
  // AppDataDir already ends in the program's own folder, so only the last part is added here.
  return roaming.empty() ? std::wstring() : roaming + L"\\shellext";
}

// The copy is current when it has the source's content.
bool IsCopyOf(const std::wstring& target, const std::wstring& sourceHash) {
  return IsFile(target) && FileSha1Hex(target) == sourceHash;
}

// Copies through a temporary beside the target, so that an Explorer still
// holding an old file never sees half a DLL; the straight copy is the
// fallback when the move is refused.
void CopyIntoPlace(const std::wstring& source, const std::wstring& target) {
  // The process id keeps two instances that start together from writing the same temporary file.
  const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  if (!CopyFileW(source.c_str(), temporary.c_str(), FALSE)) return;
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  // No result is returned from here; RegisterForUser learns whether either way worked by hashing
  // the target again.
  CopyFileW(source.c_str(), target.c_str(), FALSE);
  DeleteFileW(temporary.c_str());
}

// Collects the names and closes the search before deleting, so the folder does not change under a
// running enumeration. The current copy matches the pattern too and is held back by
// OldCopiesToRemove.
void RemoveOldCopies(const std::wstring& folder, const std::wstring& currentName) {
  std::vector<std::wstring> listed;
  WIN32_FIND_DATAW found{};
  UniqueFindHandle search(FindFirstFileW((folder + L"\\quorbit-shellext-*.dll").c_str(), &found));
  if (!search) return;
  do {
    listed.push_back(found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  search.reset();
  // A copy that Explorer still holds stays until a later start.
  for (const std::wstring& name : OldCopiesToRemove(listed, currentName)) DeleteFileW((folder + L"\\" + name).c_str());
}

void DeleteHandlerTrees(const wchar_t* handler) {
  for (const wchar_t* shellClass : kHandlerClasses) DeleteUserRegTree(HandlerKey(shellClass, handler));
}

void RunMarkerStepIfPlaced(const std::wstring& markerPath, const std::wstring& stamp, ShellExtState& state) {
  // Without a data folder there is no marker (never one at a drive's root).
  if (!markerPath.empty()) RunMarkerStep(markerPath, stamp, state);
}

ShellExtState DeferToMachineRegistration(const std::wstring& exe, const std::wstring& markerPath) {
  ShellExtState state;
  // Per-user classes take precedence over machine-wide ones, so the user's class has to go before
  // the machine's can serve. RegisterOpenDropTarget below then tests the machine's DLL and not an
  // old per-user copy.
  DeleteUserRegTree(kClassKey);
  DeleteHandlerTrees(L"QuorZip");
  WriteUserRegString(kExePathKey, L"ExePath", exe);
  DeleteHandlerTrees(L"QBZIP");
  RunMarkerStepIfPlaced(markerPath, kShellExtStamp, state);
  RegisterOpenDropTarget(exe, false);
  return state;
}

ShellExtState RegisterForUser(const std::wstring& exe, const std::wstring& markerPath,
                              const RegistrationWriter& write) {
  ShellExtState state;
  const std::wstring source = SourceDll();
  const std::wstring folder = CopyFolder();
  // Without a source or a folder an earlier registration is left alone. The drop target is still
  // matched to whether that one loads, and the marker is not touched.
  if (!IsFile(source) || folder.empty()) {
    RegisterOpenDropTarget(exe, true);
    return state;
  }
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);  // an existing folder is fine
  const std::wstring copyName = PerUserCopyName(FromUtf8(ProgramVersion()));
  const std::wstring target = folder + L"\\" + copyName;
  const std::wstring sourceHash = FileSha1Hex(source);
  // The first check avoids rewriting a DLL that is already right, which Explorer may have loaded;
  // the second verifies what the copying left behind.
  if (!IsCopyOf(target, sourceHash)) CopyIntoPlace(source, target);
  if (!IsCopyOf(target, sourceHash)) {
    // Nothing is registered for a copy that is not the shipped DLL.
    RegisterOpenDropTarget(exe, true);
    return state;
  }
  // Older copies go only once the new one is verified, so a failed copy leaves the file that the
  // existing registration names.
  RemoveOldCopies(folder, copyName);

  // The results of these writes are ignored here; the read-back below shows which of the checked
  // values are absent.
  write(kClassKey, L"", kShellMenuDisplayName);
  write(kServerKey, L"", target);
  write(kServerKey, L"ThreadingModel", L"Apartment");
  for (const wchar_t* shellClass : kHandlerClasses) write(HandlerKey(shellClass, L"QuorZip"), L"", kShellMenuClsid);
  write(kApprovedKey, kShellMenuClsid, kShellMenuDisplayName);
  write(kExePathKey, L"ExePath", exe);

  // Looks at whether a value can be read, not at its data. The handler under "*" is checked, the
  // one under Directory is not.
  const struct {
    std::wstring key;
    const wchar_t* valueName;
    std::wstring description;
  } readBack[] = {
      {kServerKey, L"", kServerKey},
      {HandlerKey(L"*", L"QuorZip"), L"", L"\u2026ContextMenuHandlers\\QuorZip"},
      {kExePathKey, L"ExePath", kExePathKey + L"\\ExePath"},
  };
  for (const auto& value : readBack)
    if (ReadUserRegString(value.key, value.valueName).status != 0) state.missingValues.push_back(value.description);

  // Needs the server path written above: it reads that value back and loads the DLL it names.
  RegisterOpenDropTarget(exe, true);
  // An empty LegacyDisable value hides a static verb without deleting its key. Five classes with
  // two verbs each make ten writes.
  for (const wchar_t* shellClass : kLegacyDisableClasses)
    for (const wchar_t* verb : kOldStaticVerbs)
      write(std::wstring(L"Software\\Classes\\") + shellClass + L"\\shell\\" + verb, L"LegacyDisable", L"");
  DeleteHandlerTrees(L"QBZIP");
  // Tells Explorer that associations changed, so it must follow the registry writes; the flag
  // starts delivery without waiting for it to finish.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
  // If the copy is gone by now the stamp is empty, and DecideMarker reports no change for an empty
  // stamp.
  RunMarkerStepIfPlaced(markerPath, IsFile(target) ? kShellExtStamp : L"", state);
  return state;
}

}  // namespace

ShellExtState EnsureShellExtension() {
  // An installed seam takes the whole call: if it has no function for this, the result is an
  // unchanged state and the registry is not reached.
  if (const IntegrationSeam* fakes = IntegrationFakes())
    return fakes->ensureShellExtension ? fakes->ensureShellExtension() : ShellExtState{};
  return EnsureShellExtensionWith(WriteUserRegString);
}

ShellExtState EnsureShellExtensionWith(const RegistrationWriter& write) {
  if (!HasShellExtDll()) return {};
  const std::wstring exe = ProgramPath();
  if (exe.empty()) return {};
  const std::wstring dataFolder = AppDataDir();
  // An empty path stands for "no marker" and makes RunMarkerStepIfPlaced skip the step.
  const std::wstring markerPath = dataFolder.empty() ? std::wstring() : dataFolder + L"\\" + kShellExtMarkerName;
  if (!IsShellExtRegistered(exe).empty()) return DeferToMachineRegistration(exe, markerPath);
  return RegisterForUser(exe, markerPath, write);
}

bool HasShellExtDll() { return IsFile(SourceDll()); }

std::wstring IsShellExtRegistered(const std::wstring& programPath) {
  const RegStringRead dll = ReadMachineRegString(kServerKey, L"");
  // A registration whose DLL has been deleted does not count, so the per-user way takes over.
  if (dll.status != 0 || dll.value.empty() || !IsFile(dll.value)) return {};
  const RegStringRead handler = ReadMachineRegString(HandlerKey(L"*", L"QuorZip"), L"");
  if (handler.status != 0 || handler.value.empty() || !MatchesClsid(handler)) return {};
  // A machine-wide registration for a program at another path does not serve this one. Letter case
  // is ignored, so C:\Apps\Q.exe and c:\apps\q.exe are the same program.
  const RegStringRead exePath = ReadMachineRegString(kExePathKey, L"ExePath");
  if (exePath.status != 0 || exePath.value.empty() || !SameIgnoringCase(exePath.value, programPath)) return {};
  return dll.value;
}

void RegisterOpenDropTarget(const std::wstring& programPath, bool perUser) {
  if (programPath.empty()) return;
  const std::wstring appKey = ApplicationsKeyOf(programPath);
  const std::wstring dropTargetKey = appKey + L"\\shell\\open\\DropTarget";
  // Writes only when the value is missing or names another class, so repeated passes leave a
  // correct key untouched.
  const auto setValue = [&] {
    if (!MatchesClsid(ReadUserRegString(dropTargetKey, L"Clsid")))
      WriteUserRegString(dropTargetKey, L"Clsid", kShellMenuClsid);
  };
  if (perUser) {
    const RegStringRead dll = ReadUserRegString(kServerKey, L"");
    // The cheap checks come first because TestDropTargetObject loads the DLL into this process.
    const bool loads = dll.status == 0 && !dll.value.empty() && IsFile(dll.value) && TestDropTargetObject();
    const bool hasOpen = ReadUserRegString(appKey + L"\\shell\\open\\command", L"").status == 0;
    // A drop target whose class does not load is removed. If it loads but the user has no "open"
    // command, the key is left as it is.
    if (!loads) {
      DeleteUserRegTree(dropTargetKey);
    } else if (hasOpen) {
      setValue();
    }
    return;
  }
  // The user's key would hide the machine's, so it is kept only when the machine has no matching
  // value and the class can be created.
  if (MatchesClsid(ReadMachineRegString(dropTargetKey, L"Clsid"))) {
    DeleteUserRegTree(dropTargetKey);  // the machine's value serves
  } else if (TestDropTargetObject()) {
    setValue();
  } else {
    DeleteUserRegTree(dropTargetKey);
  }
}

bool TestDropTargetObject() {
  CLSID classId{};
  if (FAILED(CLSIDFromString(kShellMenuClsid, &classId))) return false;
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDropTarget* target = nullptr;
  const HRESULT created = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTarget,
                                           reinterpret_cast<void**>(&target));
  const bool ok = SUCCEEDED(created) && target != nullptr;
  if (target != nullptr) target->Release();
  // S_FALSE means COM was already initialised on this thread and still owes a CoUninitialize. A
  // failure, such as a thread in another apartment mode, owes none, though creation is tried all
  // the same. The object is released before this point because its DLL may be unloaded here.
  if (initialised == S_OK || initialised == S_FALSE) CoUninitialize();
  return ok;
}

}  // namespace qbzip
