/*
 * Writes the program's file associations into the registry and checks the outcome by reading them
 * back. RegisterOnSystem first sorts the extensions into free and held, writes the entries, tells
 * the shell, records what it kept, and only then gives the held ones to the default-archiver
 * script. FirstRunOnSystem wraps this in two version markers that decide between a full pass, a
 * registry-only offer and nothing. The public functions at the end go to installed fakes first,
 * except for AskedMarkerPath, which only builds a path.
 */
#include "desktop/integration/file_associations.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "catalogue/translator.h"
#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/association_rules.h"
#include "desktop/integration/default_script.h"
#include "desktop/integration/integration_files.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/integration/shell_extension_registration.h"
#include "desktop/integration/integration_seam.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {
namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";
constexpr wchar_t kCapabilities[] = L"Software\\QuorZip\\Capabilities";
constexpr wchar_t kApplicationName[] = L"Quorbit Zip";
constexpr DWORD kEditFlags = 0x10000;

std::wstring ClassKey(const std::wstring& extensionOrProgId) { return kClasses + extensionOrProgId; }

std::wstring FileExtsKey(const std::wstring& extension) {
  return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + extension;
}

RegStringRead ClassDefault(const std::wstring& extension) {
  // The empty value name stands for the key's default value, which holds the ProgId of an
  // extension.
  return ReadUserRegString(L"SOFTWARE\\Classes\\" + extension, L"");
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The writes of one registration; a failed one is remembered and the
// registration goes on.
class RegistrationWrites {
 public:
  void Text(const std::wstring& key, const std::wstring& name, const std::wstring& data) {
    if (!WriteUserRegString(key, name, data)) failed_ = true;
  }
  void Dword(const std::wstring& key, const std::wstring& name, std::uint32_t data) {
    if (!WriteUserRegDword(key, name, data)) failed_ = true;
  }
  // One failed write is enough to make this false for the whole registration, and no later success
  // clears it.
  bool AllSucceeded() const { return !failed_; }

 private:
  bool failed_ = false;
};

// The open, icon and name of one ProgId (the two archive ProgIds share them).
void WriteProgId(RegistrationWrites& writes, const std::wstring& progId, const std::wstring& friendlyName,
                 const std::wstring& icon, const std::wstring& openCommand, bool editFlags) {
  const std::wstring key = ClassKey(progId);
  if (editFlags) writes.Dword(key, L"EditFlags", kEditFlags);
  writes.Text(key, L"", friendlyName);
  writes.Text(key + L"\\DefaultIcon", L"", icon);
  writes.Text(key + L"\\shell\\open\\command", L"", openCommand);
}

void WriteProgIdsAndApplication(RegistrationWrites& writes, const std::wstring& program) {
  // The suffix picks the first icon in the program file.
  const std::wstring icon = program + L",0";
  // The quotes around the placeholder keep a file path with spaces together as one argument.
  const std::wstring open = QuotedArgument(program) + L" " + QuotedArgument(L"%1");
  const std::wstring archiveName = Translate(L"Quorbit Zip 압축 파일");
  WriteProgId(writes, kArchiveProgId, archiveName, icon, open, true);
  WriteProgId(writes, kDiskImageProgId, Translate(L"Quorbit Zip 디스크 이미지"), icon, open, false);
  const std::wstring image = ClassKey(kDiskImageProgId);
  // The default value of the shell key names the default verb, so opening a disk image mounts it,
  // while the open verb written above stays available.
  writes.Text(image + L"\\shell", L"", L"mount");
  writes.Text(image + L"\\shell\\mount", L"", Translate(L"가상 드라이브에 마운트(&M)"));
  writes.Text(image + L"\\shell\\mount\\command", L"", QuotedArgument(program) + L" --mount " + QuotedArgument(L"%1"));
  // The legacy ProgId gets the current program's command too, so an association that still names
  // it keeps working.
  WriteProgId(writes, kLegacyArchiveProgId, archiveName, icon, open, true);

  const std::wstring application = ApplicationsKeyOf(program);
  writes.Text(application, L"FriendlyAppName", kApplicationName);
  writes.Text(application + L"\\DefaultIcon", L"", icon);
  writes.Text(application + L"\\shell\\open\\command", L"", open);
  for (const wchar_t* extension : SingleArchiveExtensions) writes.Text(application + L"\\SupportedTypes", extension, L"");
}

// OpenWithProgids and, for a free extension, the class default. A disk
// image keeps only its own ProgId among the program's, and a default left
// on an archive ProgId by older versions moves to it, held or not.
void WriteExtension(RegistrationWrites& writes, const std::wstring& extension, bool free) {
  const std::wstring key = ClassKey(extension);
  const std::wstring openWith = key + L"\\OpenWithProgids";
  const std::wstring progId = ProgIdForExtension(extension);
  const bool diskImage = IsDiskImageExt(extension);
  // Entries in this list are value names; their data stays empty.
  writes.Text(openWith, progId, L"");
  if (diskImage) DeleteUserRegValue(openWith, kArchiveProgId);
  DeleteUserRegValue(openWith, kLegacyArchiveProgId);
  if (free) writes.Text(key, L"", progId);
  if (diskImage) {
    // This runs whether or not the extension is free. A held disk image whose default is still
    // kArchiveProgId is moved to kDiskImageProgId, while a default naming another program is left
    // alone.
    const RegStringRead current = ReadUserRegString(key, L"");
    if (current.status == 0 && (current.value == kArchiveProgId || current.value == kLegacyArchiveProgId))
      writes.Text(key, L"", kDiskImageProgId);
  }
}

void WriteCapabilities(RegistrationWrites& writes) {
  writes.Text(kCapabilities, L"ApplicationName", kApplicationName);
  writes.Text(kCapabilities, L"ApplicationDescription", Translate(L"Quorbit 압축 프로그램"));
  const std::wstring associations = std::wstring(kCapabilities) + L"\\FileAssociations";
  for (const wchar_t* extension : SingleArchiveExtensions)
    writes.Text(associations, extension, ProgIdForExtension(extension));
  // This value leads Windows from the application's name to the capabilities key, given as a path
  // below the same root.
  writes.Text(L"Software\\RegisteredApplications", kApplicationName, kCapabilities);
}

bool ReadsBackNotEmpty(const std::wstring& key, const std::wstring& name) {
  const RegStringRead read = ReadUserRegString(key, name);
  return read.status == 0 && !read.value.empty();
}

bool EditFlagsReadBack() {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ClassKey(kArchiveProgId).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS)
    return false;
  // The size goes in as the buffer's capacity and comes back as the stored length, so both it and
  // the type are checked before the value is believed.
  DWORD type = 0, value = 0, size = sizeof value;
  return RegQueryValueExW(key.get(), L"EditFlags", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value && value == kEditFlags;
}

// The order matters: sorting, writing, reading back, then the script. The result's owned list
// starts as the extensions found free and ends as those whose default was really kept.
AssociationResult RegisterOnSystem(bool elevate, bool allowPicker) {
  AssociationResult result;
  const std::wstring program = ProgramPath();
  if (!HasShellExtDll() || program.empty()) return result;

  // Sorting has to come before any write, because WriteExtension changes the class defaults that
  // are read here.
  for (const wchar_t* extension : SingleArchiveExtensions) {
    const RegStringRead userChoice = ReadUserRegString(FileExtsKey(extension) + L"\\UserChoice", L"ProgId");
    const bool free = IsFreeExtension(extension, userChoice, ClassDefault(extension));
    (free ? result.ownedExtensions : result.heldExtensions).push_back(extension);
  }

  RegistrationWrites writes;
  WriteProgIdsAndApplication(writes, program);
  RegisterOpenDropTarget(program, IsShellExtRegistered(program).empty());
  for (const wchar_t* extension : SingleArchiveExtensions)
    WriteExtension(writes, extension, Contains(result.ownedExtensions, extension));
  WriteCapabilities(writes);
  // The shell is told once, after the last write of this pass; the flag keeps the call from
  // waiting until the notification has been handled.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);

  AssociationChecks checks;
  checks.everyWriteSucceeded = writes.AllSucceeded();
  checks.commandReadBack = ReadsBackNotEmpty(ClassKey(kArchiveProgId) + L"\\shell\\open\\command", L"");
  checks.registrationReadBack = ReadsBackNotEmpty(L"Software\\RegisteredApplications", kApplicationName);
  checks.flagsReadBack = EditFlagsReadBack();
  checks.freeCount = result.ownedExtensions.size();
  // Each free extension is read again, and only one whose default is now the program's own ProgId
  // counts as kept. If 10 were free and 9 read back correctly, freeCount is 10 and keptCount 9.
  std::vector<std::wstring> kept;
  for (const std::wstring& extension : result.ownedExtensions) {
    const RegStringRead now = ClassDefault(extension);
    if (now.status == 0 && now.value == ProgIdForExtension(extension)) kept.push_back(extension);
  }
  checks.keptCount = kept.size();
  const std::wstring appData = AppDataDir();
  // The file records the defaults that were read back, not those attempted. It is written before
  // the script runs, so extensions set by the script are not in it.
  if (!appData.empty()) WriteTextFile(appData + L"\\.assoc-owned.json", OwnedExtensionsJson(kept));

  // This call blocks until the script's runs are over, and it receives the held extensions only.
  DefaultScriptOutcome script = RunDefaultAppScript(result.heldExtensions, elevate, allowPicker);
  result.setExtensions = std::move(script.setExtensions);
  result.blockedExtensions = std::move(script.blockedExtensions);
  result.targetExtensions = TargetExtensions(result.heldExtensions, result.blockedExtensions);
  // The first owned list is replaced only here, since the writes and freeCount above still needed
  // it.
  result.ownedExtensions = std::move(kept);
  result.ok = AssociationSucceeded(checks, result.targetExtensions, result.setExtensions);
  return result;
}

// A later start of a version whose first pass failed: the offer, from the
// registry alone.
DefaultAppResult ScanOffer() {
  DefaultAppResult offer;
  for (const wchar_t* extension : AssociationExtensions) {
    const std::wstring fileExts = FileExtsKey(extension);
    // Both places where Windows may keep the user's choice are read, along with the class default;
    // the rule function weighs the three.
    switch (ScanHeldExtension(ReadUserRegString(fileExts + L"\\UserChoiceLatest\\ProgId", L"ProgId"),
                              ReadUserRegString(fileExts + L"\\UserChoice", L"ProgId"), ClassDefault(extension))) {
      case OfferScan::kOfferProtected:
        // A protected extension goes into both lists, so the blocked list is a subset of the
        // offered one.
        offer.blockedExtensions.push_back(extension);
        offer.extensions.push_back(extension);
        break;
      case OfferScan::kOffer:
        offer.extensions.push_back(extension);
        break;
      case OfferScan::kSkip:
        break;
    }
  }
  return offer;
}

// The two markers give three cases: done for this version returns an empty result, only tried
// returns the registry scan, and neither runs the full registration.
DefaultAppResult FirstRunOnSystem() {
  if (!HasShellExtDll()) return {};
  const std::wstring appData = AppDataDir();
  if (appData.empty()) return {};
  const std::wstring doneMarker = appData + L"\\.assoc-done";
  const std::wstring triedMarker = appData + L"\\.assoc-tried";
  if (IsCurrentVersionFile(doneMarker)) return {};
  if (IsCurrentVersionFile(triedMarker)) return ScanOffer();

  DefaultAppResult result;
  // This says that a first pass took place, not that it succeeded; the pass's own success only
  // decides about the done marker.
  result.ok = true;
  // Both permissions are off, so a first start brings up neither an elevation prompt nor the
  // picker.
  const AssociationResult pass = RegisterOnSystem(false, false);
  if (pass.ok) WriteTextFile(doneMarker, ProgramVersion());
  // The tried marker is written after a failed pass too, so later starts of this version do not
  // repeat the registration. It comes after the pass, so one cut short by the program's end leaves
  // no marker and runs again.
  WriteTextFile(triedMarker, ProgramVersion());
  result.extensions = FirstPassOffer(pass.heldExtensions, pass.setExtensions);
  result.blockedExtensions = pass.blockedExtensions;
  return result;
}

}  // namespace

AssociationResult RegisterFileAssociations(bool elevate, bool allowPicker) {
  // Once fakes are installed the registry is not touched, even when this callback is unset.
  if (const IntegrationSeam* fakes = IntegrationFakes()) {
    return fakes->registerFileAssociations ? fakes->registerFileAssociations(elevate, allowPicker)
                                           : AssociationResult{};
  }
  return RegisterOnSystem(elevate, allowPicker);
}

DefaultAppResult FirstRunAssociations() {
  if (const IntegrationSeam* fakes = IntegrationFakes())
    return fakes->firstRunAssociations ? fakes->firstRunAssociations() : DefaultAppResult{};
  return FirstRunOnSystem();
}

std::wstring AskedMarkerPath(const std::wstring& kind) { return AskedMarkerPathIn(AppDataDir(), kind); }

bool WasAsked(const std::wstring& kind) {
  if (const IntegrationSeam* fakes = IntegrationFakes()) return fakes->wasAsked && fakes->wasAsked(kind);
  const std::wstring marker = AskedMarkerPath(kind);
  // Without the data folder nothing can be remembered, so the question counts as not asked.
  if (marker.empty()) return false;
  const DWORD attributes = GetFileAttributesW(marker.c_str());
  // Only a plain file counts as the marker; a folder of the same name does not.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void MarkAsked(const std::wstring& kind) {
  if (const IntegrationSeam* fakes = IntegrationFakes()) {
    if (fakes->markAsked) fakes->markAsked(kind);
    return;
  }
  const std::wstring marker = AskedMarkerPath(kind);
  // WasAsked looks only at whether the file exists, so its content carries no meaning there.
  if (!marker.empty()) WriteTextFile(marker, "1");
}

void OpenDefaultAppsSettings() {
  // With fakes installed, the real settings page is not opened, whether or not the callback is
  // set.
  if (const IntegrationSeam* fakes = IntegrationFakes()) {
    if (fakes->openDefaultAppsSettings) fakes->openDefaultAppsSettings();
    return;
  }
  ShellExecuteW(nullptr, L"open", L"ms-settings:defaultapps?registeredAppMachine=Quorbit%20Zip", nullptr, nullptr,
                SW_SHOWNORMAL);
}

}  // namespace qbzip
