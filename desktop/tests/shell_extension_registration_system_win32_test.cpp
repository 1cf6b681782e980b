// The shell-extension registration end to end, in the test's own Wine
// prefix: this program lies in a folder with spaces with
// resources\quorbit-shellext.dll beside it, as quorbit-zip.exe does when
// installed, and every value, file and marker is read back from the system.
#include "desktop/integration/shell_extension_registration.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/tests/integration_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;
using Names = std::vector<std::wstring>;

// These strings build on one another, and initialization follows their order in the file, so
// kClassKey has to stay above kServerKey.
const std::wstring kClassKey = std::wstring(L"Software\\Classes\\CLSID\\") + kShellMenuClsid;
const std::wstring kServerKey = kClassKey + L"\\InprocServer32";
const std::wstring kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// Five classes and two verbs give ten keys. Clear deletes each of them, and the first test expects
// a LegacyDisable value in each.
const wchar_t* const kLegacyClasses[] = {L"*", L"Directory", L"Folder", L"CompressedFolder", L"AllFilesystemObjects"};
const wchar_t* const kLegacyVerbs[] = {L"QBZipHere", L"QBZipDialog"};

// Handler(L"*", L"QuorZip") gives Software\Classes\*\shellex\ContextMenuHandlers\QuorZip. The root
// is left out, so the same path serves the user's and the machine's side.
std::wstring Handler(const wchar_t* shellClass, const wchar_t* name) {
  return std::wstring(L"Software\\Classes\\") + shellClass + L"\\shellex\\ContextMenuHandlers\\" + name;
}
std::wstring LegacyKey(const wchar_t* shellClass, const wchar_t* verb) {
  return std::wstring(L"Software\\Classes\\") + shellClass + L"\\shell\\" + verb;
}

// Where this build's registration puts things, and a clean start for each
// test: nothing of an earlier registration, user-wide or machine-wide.
struct World {
  // Members are initialized in the order they are declared, and later ones use earlier ones:
  // sourceDll and dropTarget need program, and copy needs copyFolder. Keep that order when adding
  // paths.
  std::wstring program = OwnPath();
  std::wstring sourceDll = FolderOf(program) + L"\\resources\\quorbit-shellext.dll";
  std::wstring copyFolder = Environment(L"LOCALAPPDATA") + L"\\Quorbit Zip\\shellext";
  // The version is part of the file name, so this text has to change together with the version the
  // registration puts into its copy's name; otherwise the comparisons with this path fail.
  std::wstring copy = copyFolder + L"\\quorbit-shellext-0.11.14.dll";
  std::wstring marker = Environment(L"APPDATA") + L"\\Quorbit Zip\\.shellext-active";
  std::wstring dropTarget = ApplicationsKeyOf(program) + L"\\shell\\open\\DropTarget";

  // Clearing at both ends covers leftovers of an interrupted run as well as a test that ends
  // early: a failed ASSERT returns from the test body, and the destructor still runs.
  World() { Clear(); }
  ~World() { Clear(); }

  void Clear() const {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      DeleteTree(root, kClassKey);
      for (const wchar_t* shellClass : {L"*", L"Directory"}) {
        DeleteTree(root, Handler(shellClass, L"QuorZip"));
        DeleteTree(root, Handler(shellClass, L"QBZIP"));
      }
      DeleteTree(root, L"Software\\QuorZip");
      DeleteTree(root, ApplicationsKeyOf(program));
    }
    // The Approved key is shared with other shell extensions, so just the one value named by the
    // class id goes, not the key.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved.c_str(), kShellMenuClsid);
    for (const wchar_t* shellClass : kLegacyClasses)
      for (const wchar_t* verb : kLegacyVerbs) DeleteTree(HKEY_CURRENT_USER, LegacyKey(shellClass, verb));
    RemoveTree(copyFolder);
    DeleteFileW(marker.c_str());
  }

  // A missing value reads as "<missing>", which keeps it apart from a value that exists with empty
  // text. Without a name the key's default value is read.
  std::wstring User(const std::wstring& subkey, const std::wstring& name = L"") const {
    const RawValue value = ReadRaw(HKEY_CURRENT_USER, subkey, name);
    return value.exists ? value.Text() : L"<missing>";
  }
  // The installer's machine-wide registration, for this program or not.
  void PlantMachine(const std::wstring& dll, const std::wstring& handlerClass, const std::wstring& exePath) const {
    // The handler is planted for * alone, without one for Directory. The matching case further
    // down is still deferred to, so a machine-wide Directory handler is not a condition.
    PlantString(HKEY_LOCAL_MACHINE, kServerKey, L"", dll);
    PlantString(HKEY_LOCAL_MACHINE, Handler(L"*", L"QuorZip"), L"", handlerClass);
    PlantString(HKEY_LOCAL_MACHINE, L"Software\\QuorZip", L"ExePath", exePath);
  }
  // The identity of the copy on disk: a replaced file has another one.
  std::uint64_t CopyIdentity() const {
    // Asking for no access rights is enough to query a file's information, and sharing everything,
    // deletion included, keeps this handle from getting in the way of other users of the copy.
    HANDLE file = CreateFileW(copy.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    // The two 32-bit halves form one number: high 1 and low 5 give 0x100000005. The high half is
    // widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  }
};

TEST(ShellExtensionRegistration, PerUserRegistrationWritesEveryValueAndVerifiesTheCopy) {
  World world;
  // Without a space in the path, a mistake in handling such paths would pass unnoticed, so the
  // test stops here instead of proving less than it claims.
  ASSERT_NE(world.program.find(L' '), std::wstring::npos) << "the test program must lie in a folder with spaces";
  ASSERT_TRUE(IsFile(world.sourceDll)) << world.sourceDll;
  ASSERT_TRUE(HasShellExtDll());
  // Handler keys of the older generation go.
  PlantString(HKEY_CURRENT_USER, Handler(L"*", L"QBZIP"), L"", L"{00000000-0000-0000-0000-000000000000}");
  // The extra subkey makes sure the whole tree is removed, because a plain key deletion fails on a
  // key that has subkeys.
  PlantString(HKEY_CURRENT_USER, Handler(L"Directory", L"QBZIP") + L"\\sub", L"", L"x");

  const ShellExtState first = EnsureShellExtension();
  EXPECT_FALSE(first.changed) << "a first registration brings the marker to the stamp silently";
  EXPECT_TRUE(first.missingValues.empty());
  EXPECT_EQ(ReadText(world.marker), Ascii(kShellExtStamp));

  EXPECT_EQ(ReadText(world.copy), ReadText(world.sourceDll)) << "the copy is byte-identical";
  EXPECT_EQ(CountMatching(world.copyFolder, L"*.tmp"), 0);
  const struct {
    std::wstring key;
    std::wstring name;
    std::wstring data;
  } values[] = {
      {kClassKey, L"", L"Quorbit Zip Shell Menu"},
      {kServerKey, L"", world.copy},
      {kServerKey, L"ThreadingModel", L"Apartment"},
      {Handler(L"*", L"QuorZip"), L"", kShellMenuClsid},
      {Handler(L"Directory", L"QuorZip"), L"", kShellMenuClsid},
      {kApproved, kShellMenuClsid, L"Quorbit Zip Shell Menu"},
      {L"Software\\QuorZip", L"ExePath", world.program},
  };
  // The kind is checked beside the text, since a REG_EXPAND_SZ holding the same characters would
  // otherwise look right.
  for (const auto& value : values) {
    const RawValue raw = ReadRaw(HKEY_CURRENT_USER, value.key, value.name);
    EXPECT_TRUE(raw.exists && raw.type == REG_SZ) << value.key << " " << value.name;
    EXPECT_EQ(raw.Text(), value.data) << value.key << " " << value.name;
  }
  for (const wchar_t* shellClass : kLegacyClasses) {
    for (const wchar_t* verb : kLegacyVerbs) {
      const RawValue raw = ReadRaw(HKEY_CURRENT_USER, LegacyKey(shellClass, verb), L"LegacyDisable");
      // Two bytes are one UTF-16 terminator: the value has to be a stored empty text, not a value
      // without any data.
      EXPECT_TRUE(raw.exists && raw.type == REG_SZ && raw.bytes.size() == 2) << shellClass << " " << verb;
    }
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Handler(L"*", L"QBZIP")));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Handler(L"Directory", L"QBZIP")));

  // Again, as every later start of the same build: nothing copied, nothing
  // to report.
  const std::uint64_t identity = world.CopyIdentity();
  const ShellExtState second = EnsureShellExtension();
  EXPECT_FALSE(second.changed);
  EXPECT_TRUE(second.missingValues.empty());
  EXPECT_EQ(world.CopyIdentity(), identity) << "the current copy was replaced";
  EXPECT_EQ(world.User(kServerKey), world.copy);
}

TEST(ShellExtensionRegistration, CopiesOfOtherVersionsGoButOneDifferingOnlyInCaseStays) {
  World world;
  MakeFolders(world.copyFolder);
  // The current copy under another letter case, with the right content.
  const std::wstring otherCase = world.copyFolder + L"\\Quorbit-ShellExt-0.11.14.DLL";
  // The real DLL's bytes are used so that the odd letter case is the one difference from a current
  // copy. The file then has to survive under the name it has here, without being renamed.
  ASSERT_TRUE(CopyFileW(world.sourceDll.c_str(), otherCase.c_str(), FALSE));
  WriteText(world.copyFolder + L"\\quorbit-shellext-0.11.13.dll", "old");
  // A higher version is removed just like a lower one: what counts is being a different version,
  // not an older one.
  WriteText(world.copyFolder + L"\\quorbit-shellext-1.0.0.dll", "newer");
  WriteText(world.copyFolder + L"\\notes.txt", "not a copy");

  EnsureShellExtension();
  Names left;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((world.copyFolder + L"\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    // This leaves out the "." and ".." entries that a search with * returns, along with any other
    // name that starts with a dot.
    if (found.cFileName[0] != L'.') left.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order in which a search returns names is not fixed, so they are sorted first. The
  // comparison is by code unit, which puts "Q" (0x51) before "n" (0x6E).
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Names{L"Quorbit-ShellExt-0.11.14.DLL", L"notes.txt"}));
}

TEST(ShellExtensionRegistration, MarkerStatesDecideWhatIsReported) {
  const std::string stamp = Ascii(kShellExtStamp);
  const struct {
    const char* what;
    std::string before;  // "<missing>": no marker
    bool changed;
    std::string after;
  } cases[] = {
      {"missing", "<missing>", false, stamp},
      {"40 characters of an older build", std::string(40, 'f'), false, stamp},
      {"the current stamp", stamp, false, stamp},
      {"another stamp: reported, the file left to the caller", "0123456789abcdef", true, "0123456789abcdef"},
  };
  // Each case builds its own World, whose clearing removes the marker and registration left by the
  // case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    // ReadText also answers "<missing>" for an absent file, so the same word can stand in the
    // before and after columns.
    if (c.before != "<missing>") WriteText(world.marker, c.before);
    const ShellExtState state = EnsureShellExtension();
    EXPECT_EQ(state.changed, c.changed);
    // The stamp and the marker path are filled in just when a change is reported; otherwise both
    // stay empty.
    EXPECT_EQ(state.stamp, c.changed ? std::wstring(kShellExtStamp) : L"");
    EXPECT_EQ(state.markerPath, c.changed ? world.marker : L"");
    EXPECT_EQ(ReadText(world.marker), c.after);
  }
}

// The first case meets every condition, and each of the others breaks exactly one: the program
// path, the class of the * handler, or the DLL's presence. A failure therefore points at the
// condition that was not checked.
TEST(ShellExtensionRegistration, OnlyAMachineRegistrationServingThisProgramIsDeferredTo) {
  const std::wstring otherClass = L"{11111111-2222-3333-4444-555555555555}";
  const struct {
    const char* what;
    bool dllExists;
    bool matchingClass;
    bool sameProgram;
    bool machineServes;
  } cases[] = {
      {"matching (class in other letter case, program too)", true, true, true, true},
      {"another ExePath", true, true, false, false},
      {"another class for *", true, false, true, false},
      {"a missing DLL", false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    TempFolder installed;
    const std::wstring machineDll = installed / L"quorbit-shellext.dll";
    // The file holds plain text, not a loadable DLL, so the matching case passes on the file's
    // existence without loading it. In the missing case the registry still names this path.
    if (c.dllExists) WriteText(machineDll, "installed");
    std::wstring lowerClass = kShellMenuClsid;
    // CharLowerW, like CharUpperW below, changes the buffer in place. The planted texts then
    // differ from the real ones in letter case, which has to be ignored when they are compared.
    CharLowerW(lowerClass.data());
    std::wstring upperProgram = world.program;
    CharUpperW(upperProgram.data());
    world.PlantMachine(machineDll, c.matchingClass ? lowerClass : otherClass,
                       c.sameProgram ? upperProgram : L"C:\\Other\\quorbit-zip.exe");
    // What an earlier per-user registration left.
    PlantString(HKEY_CURRENT_USER, kServerKey, L"", L"C:\\old.dll");
    PlantString(HKEY_CURRENT_USER, Handler(L"Directory", L"QuorZip"), L"", kShellMenuClsid);
    PlantString(HKEY_CURRENT_USER, Handler(L"*", L"QBZIP"), L"", kShellMenuClsid);

    // Asked before anything is registered here: the answer is the machine's DLL path, or empty
    // text when that registration does not serve this program. The per-user leftovers planted
    // above do not count as a registration either.
    EXPECT_EQ(IsShellExtRegistered(world.program), c.machineServes ? machineDll : L"");
    const ShellExtState state = EnsureShellExtension();
    EXPECT_FALSE(state.changed);
    EXPECT_TRUE(state.missingValues.empty());
    EXPECT_EQ(world.User(L"Software\\QuorZip", L"ExePath"), world.program) << "written both ways";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Handler(L"*", L"QBZIP")));
    EXPECT_EQ(ReadText(world.marker), Ascii(kShellExtStamp));
    if (c.machineServes) {
      // In the merged view of classes, per-user entries win over machine-wide ones, so a leftover
      // naming C:\old.dll would hide the installed DLL.
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kClassKey));
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Handler(L"*", L"QuorZip")));
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Handler(L"Directory", L"QuorZip")));
      EXPECT_FALSE(IsFile(world.copy)) << "no per-user copy beside a machine-wide registration";
    } else {
      EXPECT_EQ(world.User(kServerKey), world.copy);
      EXPECT_EQ(world.User(Handler(L"*", L"QuorZip")), kShellMenuClsid);
      EXPECT_EQ(ReadText(world.copy), ReadText(world.sourceDll));
    }
  }
}

TEST(ShellExtensionRegistration, ValuesThatDoNotReadBackAreListedAndTheRestGoesOn) {
  World world;
  // This writer stands in for the real one: it refuses two targets without touching the registry
  // and passes everything else on. The values that follow a refused one must still be written.
  const auto refusing = [](const std::wstring& subkey, const std::wstring& name, const std::wstring& data) {
    if (subkey == L"Software\\QuorZip" || subkey == Handler(L"*", L"QuorZip")) return false;
    return WriteUserRegString(subkey, name, data);
  };
  const ShellExtState state = EnsureShellExtensionWith(refusing);
  // The expected names are shortened display forms, the handler's starting with an ellipsis, and
  // their order matters in the comparison. The Directory handler was not refused and is not
  // listed.
  EXPECT_EQ(state.missingValues, (Names{L"\u2026ContextMenuHandlers\\QuorZip", L"Software\\QuorZip\\ExePath"}));
  EXPECT_EQ(world.User(kServerKey), world.copy);
  EXPECT_EQ(world.User(Handler(L"Directory", L"QuorZip")), kShellMenuClsid);
  EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, LegacyKey(L"AllFilesystemObjects", L"QBZipDialog"), L"LegacyDisable").exists);

  const auto refusingAll = [](const std::wstring&, const std::wstring&, const std::wstring&) { return false; };
  // Building a second World clears what the first run wrote, so no earlier value can satisfy the
  // read-back. Both clear again at the end, which does no harm on keys that are already gone.
  World again;
  // Every write is refused here, yet just three entries come back: the server path, one for the
  // handlers and ExePath. Refusals of the display name, ThreadingModel, the Approved value and
  // LegacyDisable are not reported.
  EXPECT_EQ(EnsureShellExtensionWith(refusingAll).missingValues,
            (Names{kServerKey, L"\u2026ContextMenuHandlers\\QuorZip", L"Software\\QuorZip\\ExePath"}));
}

TEST(ShellExtensionRegistration, DropTargetOnlyWhereTheClassReallyLoads) {
  World world;
  const std::wstring openCommand = ApplicationsKeyOf(world.program) + L"\\shell\\open\\command";
  // Under Wine, COM finds classes only under HKLM: the real DLL registered
  // there makes the class load; the per-user registration alone does not.
  PlantString(HKEY_CURRENT_USER, world.dropTarget, L"Clsid", kShellMenuClsid);
  // The open command is planted so that the class failing to load remains the reason for the drop
  // target's removal below.
  PlantString(HKEY_CURRENT_USER, openCommand, L"", L"\"x\" \"%1\"");
  EXPECT_FALSE(TestDropTargetObject());
  EnsureShellExtension();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, world.dropTarget)) << "kept for a class that does not load";

  // The class points straight at the source DLL, so loading it does not depend on the per-user
  // copy.
  PlantString(HKEY_LOCAL_MACHINE, kServerKey, L"", world.sourceDll);
  PlantString(HKEY_LOCAL_MACHINE, kServerKey, L"ThreadingModel", L"Apartment");
  ASSERT_TRUE(TestDropTargetObject()) << "the real shell extension did not load";
  EnsureShellExtension();
  EXPECT_EQ(world.User(world.dropTarget, L"Clsid"), kShellMenuClsid);

  // Without the open verb's command there is nothing to drop onto.
  DeleteTree(HKEY_CURRENT_USER, ApplicationsKeyOf(world.program));
  // The class still loads at this point, so the missing command alone has to keep the drop target
  // away.
  RegisterOpenDropTarget(world.program, true);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, world.dropTarget));

  // Machine-wide: the machine's own drop target serves, else ours if it loads.
  RegisterOpenDropTarget(world.program, false);
  EXPECT_EQ(world.User(world.dropTarget, L"Clsid"), kShellMenuClsid);
  PlantString(HKEY_LOCAL_MACHINE, world.dropTarget, L"Clsid", kShellMenuClsid);
  RegisterOpenDropTarget(world.program, false);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, world.dropTarget));
}

TEST(ShellExtensionRegistration, NothingIsRecordedWithoutAVerifiedCopy) {
  World world;
  // The copy's place taken by a folder: copying fails, nothing verifies.
  MakeFolders(world.copy);
  // Even ExePath, the LegacyDisable values and the marker depend on a verified copy, so a failed
  // copy leaves the system without a half-made registration.
  const ShellExtState state = EnsureShellExtension();
  EXPECT_FALSE(state.changed);
  EXPECT_EQ(world.User(L"Software\\QuorZip", L"ExePath"), L"<missing>");
  EXPECT_EQ(world.User(kServerKey), L"<missing>");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, LegacyKey(L"*", L"QBZipHere")));
  EXPECT_EQ(ReadText(world.marker), "<missing>");
  // The blocking folder has to go before the second half; otherwise that part could pass because
  // of the folder instead of the absent DLL.
  RemoveDirectoryW(world.copy.c_str());

  // No DLL beside the program: not even ExePath.
  const std::wstring aside = world.sourceDll + L".aside";
  ASSERT_TRUE(MoveFileW(world.sourceDll.c_str(), aside.c_str()));
  EXPECT_FALSE(HasShellExtDll());
  const ShellExtState without = EnsureShellExtension();
  // The DLL is put back before any result is checked, because the other tests use the same file
  // and would fail without it.
  MoveFileW(aside.c_str(), world.sourceDll.c_str());
  EXPECT_FALSE(without.changed);
  EXPECT_EQ(world.User(L"Software\\QuorZip", L"ExePath"), L"<missing>");
  EXPECT_FALSE(IsFile(world.copy));
}

}  // namespace
}  // namespace qbzip
