// File associations and the default-archiver script under Wine, in a prefix
// of this test's own: the registry as the registration leaves it, the owned
// list and the markers, and PowerShell runs as a fake in the system folder
// saw them. The program is this test, in a layout with resources\ beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/default_script.h"
#include "desktop/integration/file_associations.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/registry_values.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"

namespace {

using namespace qbzip;
using qbzip::testing::IsFile;
using qbzip::testing::ReadText;
using qbzip::testing::TempFolder;
using qbzip::testing::WriteText;
using Names = std::vector<std::wstring>;

// Ends in a backslash so that an extension can follow directly. The tests put another program's
// claim in the UserChoice subkey there, the per-user choice Explorer keeps apart from the class
// default under Software\Classes.
const wchar_t kFileExts[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// Empty for a variable that is unset, empty or too long. When the buffer is too small the call
// returns the size it needs, so a length of 1024 or more means the buffer holds no usable value.
std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring ProgramFolder() { return DirectoryOf(ProgramPath()); }

// Keeps the order of SingleArchiveExtensions, which matters because the results are compared as
// ordered lists.
Names AllArchiveExtensions() { return Names(SingleArchiveExtensions.begin(), SingleArchiveExtensions.end()); }

// Works on its own copy of the list and keeps the order of what stays, so the result can be
// compared directly with an ordered result.
Names Without(Names list, const Names& gone) {
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::wstring& e) { return std::find(gone.begin(), gone.end(), e) != gone.end(); }),
             list.end());
  return list;
}

// Text after the last newline is dropped: "a\nb" gives only "a". A line the fake has not finished
// is therefore not counted by the waiting loops.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// An empty name reads the key's default value. The helpers below take status 0 as read and 1 as
// not there.
RegStringRead Value(const std::wstring& key, const std::wstring& name = L"") { return ReadUserRegString(key, name); }

// Checks the status as well as the data, so an absent value cannot pass for an empty one. That
// matters for OpenWithProgids and SupportedTypes, whose values are names with empty data.
void ExpectValue(const std::wstring& key, const std::wstring& name, const std::wstring& data) {
  const RegStringRead read = Value(key, name);
  EXPECT_EQ(read.status, 0) << key << " [" << name << "]";
  EXPECT_EQ(read.value, data) << key << " [" << name << "]";
}

void ExpectMissing(const std::wstring& key, const std::wstring& name) {
  EXPECT_EQ(Value(key, name).status, 1) << key << " [" << name << "] should not exist";
}

// The prefix as a user who never ran the program: none of the keys the
// registration touches, no markers, the fake as PowerShell answering
// nothing, and the layout's resources in place.
class Associations : public ::testing::Test {
 protected:
  // Every test shares one prefix and one layout, so whatever an earlier test may have left is
  // removed here, before the test runs, and not in TearDown, which only unsets the variable.
  void SetUp() override {
    const std::wstring powerShell = PowerShellPath();
    qbzip::testing::MakeFolders(DirectoryOf(powerShell));
    // FALSE lets the copy replace a file already there, such as the fake of the previous test.
    ASSERT_TRUE(CopyFileW(Environment(L"QB_FAKE_POWERSHELL").c_str(), powerShell.c_str(), FALSE))
        << "the fake goes where the system's PowerShell lies";
    // Set in this process's own environment, from which the PowerShell runs started by the code
    // under test inherit it. Without it the fake records and prints nothing.
    SetEnvironmentVariableW(L"QB_FAKE_PS_DIR", fake_.Path().c_str());

    // The results are not checked, because in a new prefix these keys do not exist and the
    // deletion fails.
    for (const wchar_t* extension : SingleArchiveExtensions) {
      RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + extension).c_str());
      RegDeleteTreeW(HKEY_CURRENT_USER, (kFileExts + std::wstring(extension)).c_str());
    }
    for (const wchar_t* key : {L"Software\\Classes\\QuorbitZip.Archive", L"Software\\Classes\\QuorbitZip.Iso",
                               L"Software\\Classes\\QuorZip.Archive", L"Software\\QuorZip\\Capabilities"})
      RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RegDeleteTreeW(HKEY_CURRENT_USER, ApplicationsKeyOf(ProgramPath()).c_str());
    // Only this one value is removed, since RegisteredApplications is a key that other programs
    // list themselves in too.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"Quorbit Zip");

    appData_ = AppDataDir();
    ASSERT_FALSE(appData_.empty());
    for (const wchar_t* marker : {L".assoc-owned.json", L".assoc-done", L".assoc-tried", L".default-asked", L".shell-asked"}) {
      const std::wstring path = appData_ + L"\\" + marker;
      // Both calls are needed because AskedMarkers puts a folder under a marker's name, which
      // DeleteFileW does not remove.
      DeleteFileW(path.c_str());
      RemoveDirectoryW(path.c_str());
    }
    ASSERT_TRUE(IsFile(ProgramFolder() + L"\\resources\\quorbit-shellext.dll"));
    ASSERT_TRUE(IsFile(SetDefaultScriptPath()));
    // Read from the source tree and not from the layout, so the comparison below also notices a
    // layout script that a test changed and did not put back.
    shipped_ = ReadText(qbzip::testing::WinePathFromEnvironment("QB_SOURCE_DIR") +
                        L"\\resources\\Quorbit-SetDefaultZip.ps1");
    ASSERT_EQ(ReadText(SetDefaultScriptPath()), shipped_) << "the layout holds the shipped script";
  }

  void TearDown() override { SetEnvironmentVariableW(L"QB_FAKE_PS_DIR", nullptr); }

  // What the fake prints: the plain run, then the verification runs in turn.
  void Answer(const std::string& plain, const std::vector<std::string>& verifications) {
    // The fake finds N by counting -VerifyOnly in calls.txt, so deleting that file makes the
    // numbering start again at verify-1.txt.
    WriteText(fake_ / L"plain.txt", plain);
    for (std::size_t k = 0; k < verifications.size(); ++k)
      WriteText(fake_ / (L"verify-" + std::to_wstring(k + 1) + L".txt"), verifications[k]);
    // The last answer also serves every later run: with two answers, a third verification finds no
    // verify-3.txt and gets the second answer again.
    if (!verifications.empty()) WriteText(fake_ / L"verify.txt", verifications.back());
  }
  // The fake prints its answer before it sleeps, so a held run has already written its output.
  void HoldFor(int ms) { WriteText(fake_ / L"hold-ms.txt", std::to_string(ms)); }

  // The command lines the fake saw, after the program's path.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::string prefix = "\"";  // built in steps: GCC 12 misreads "x" + std::string&& (-Wrestrict)
    prefix += ToUtf8(PowerShellPath()) + "\" ";
    // For a file that is not there ReadText gives "<missing>", which has no newline, so Lines
    // makes an empty list of it and no start is counted.
    for (const std::string& line : Lines(ReadText(fake_ / L"calls.txt"))) {
      EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << "PowerShell named by its full path: " << line;
      // The min keeps substr from throwing when a line is shorter than the expected prefix; the
      // expectation above has then already failed.
      calls.push_back(line.substr(std::min(prefix.size(), line.size())));
    }
    return calls;
  }
  // Waits (bounded) until the fake has been started `count` times: an
  // elevated run is not waited for by the program.
  std::vector<std::string> CallsOnceThereAre(std::size_t count) {
    // At most 400 waits of 50 ms, about 20 s. On running out it returns the calls seen so far and
    // leaves the failure to the caller's comparison.
    for (int k = 0; k < 400 && Lines(ReadText(fake_ / L"calls.txt")).size() < count; ++k) Sleep(50);
    return Calls();
  }
  bool PowerShellStarted() { return IsFile(fake_ / L"calls.txt"); }

  std::wstring Marker(const wchar_t* name) { return appData_ + L"\\" + name; }

  std::string ScriptArguments() {
    return "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File \"" + ToUtf8(SetDefaultScriptPath()) + "\"";
  }
  std::string ExePath() { return "-ExePath \"" + ToUtf8(ProgramPath()) + "\""; }

  // What the fake decoded of the elevated run's command, once it is there.
  std::string AwaitEncoded() {
    const std::wstring path = fake_ / L"encoded.txt";
    // The fake writes the command and its "<end>" line in one write, so finding that line means
    // the whole command is there. This also gives up after about 20 s.
    for (int k = 0; k < 400 && ReadText(path).find("\n<end>\n") == std::string::npos; ++k) Sleep(50);
    return ReadText(path);
  }
  // The elevated run as the fake decodes it: the shipped script in a script
  // block, its parameters as the -File runs pass them, each value quoted.
  std::string ElevatedCommand(const std::string& extensions, const std::string& sid, const std::string& picker) {
    // An empty sid leaves out the whole -Sid parameter. The picker text brings its own leading
    // space, as in " -NoSettings", and the "<end>" line is the one the fake adds.
    return "& {\n" + shipped_ + "\n} -RiskyExtensions '.iso' -ProgId 'QuorbitZip.Archive' -Extensions '" +
           extensions + "' -ExePath '" + ToUtf8(ProgramPath()) + "'" + (sid.empty() ? "" : " -Sid '" + sid + "'") +
           picker + "\n<end>\n";
  }
  // Ends in a space, so the encoded value begins exactly at this string's length; the elevated
  // test relies on that when it looks for a further argument.
  const std::string kElevatedSwitches = "-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand ";

  // Googletest builds a new fixture for each test, so each test starts with its own folder, with
  // no recorded calls or answers in it.
  TempFolder fake_;
  std::wstring appData_;
  std::string shipped_;
};

// Every value of the registration for the program at `program`; the class
// defaults and OpenWithProgids of each extension are checked by the caller.
void ExpectProgramRegistration(const std::wstring& program) {
  const std::wstring icon = program + L",0";
  const std::wstring open = L"\"" + program + L"\" \"%1\"";
  // Both names get the full registration, although below no extension may still list
  // QuorZip.Archive in its OpenWithProgids.
  for (const wchar_t* progId : {L"QuorbitZip.Archive", L"QuorZip.Archive"}) {
    const std::wstring key = std::wstring(L"Software\\Classes\\") + progId;
    UniqueRegKey opened;
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on with its
    // own checks.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()), ERROR_SUCCESS) << key;
    DWORD type = 0, flags = 0, size = sizeof flags;
    EXPECT_EQ(RegQueryValueExW(opened.get(), L"EditFlags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(flags, 0x10000u) << key;
    ExpectValue(key, L"", L"Quorbit Zip 압축 파일");
    ExpectValue(key + L"\\DefaultIcon", L"", icon);
    ExpectValue(key + L"\\shell\\open\\command", L"", open);
  }
  const std::wstring image = L"Software\\Classes\\QuorbitZip.Iso";
  ExpectValue(image, L"", L"Quorbit Zip 디스크 이미지");
  ExpectValue(image + L"\\DefaultIcon", L"", icon);
  ExpectValue(image + L"\\shell\\open\\command", L"", open);
  // The default value of the shell key names the verb a double click runs, so a disk image is
  // mounted by default while open stays available beside it.
  ExpectValue(image + L"\\shell", L"", L"mount");
  ExpectValue(image + L"\\shell\\mount", L"", L"가상 드라이브에 마운트(&M)");
  ExpectValue(image + L"\\shell\\mount\\command", L"", L"\"" + program + L"\" --mount \"%1\"");

  const std::wstring application = ApplicationsKeyOf(program);
  // The key is named after the executable's file name, here that of this test, so renaming the
  // test target means changing this string.
  EXPECT_EQ(application, L"Software\\Classes\\Applications\\desktop_file_associations_win32_test.exe");
  ExpectValue(application, L"FriendlyAppName", L"Quorbit Zip");
  ExpectValue(application + L"\\DefaultIcon", L"", icon);
  ExpectValue(application + L"\\shell\\open\\command", L"", open);

  const std::wstring capabilities = L"Software\\QuorZip\\Capabilities";
  ExpectValue(capabilities, L"ApplicationName", L"Quorbit Zip");
  ExpectValue(capabilities, L"ApplicationDescription", L"Quorbit 압축 프로그램");
  ExpectValue(L"Software\\RegisteredApplications", L"Quorbit Zip", capabilities);
  for (const wchar_t* extension : SingleArchiveExtensions) {
    ExpectValue(application + L"\\SupportedTypes", extension, L"");
    ExpectValue(capabilities + L"\\FileAssociations", extension, ProgIdForExtension(extension));
    const std::wstring openWith = std::wstring(L"Software\\Classes\\") + extension + L"\\OpenWithProgids";
    ExpectValue(openWith, ProgIdForExtension(extension), L"");
    ExpectMissing(openWith, L"QuorZip.Archive");
    // A disk image is listed under QuorbitZip.Iso alone; the archive name beside it would offer
    // the same program twice.
    if (IsDiskImageExt(extension)) ExpectMissing(openWith, L"QuorbitZip.Archive");
  }
}

TEST_F(Associations, FreshUserGetsEveryExtensionWithoutTheScript) {
  // Left by an older version: both go.
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.zip\\OpenWithProgids", L"QuorZip.Archive", L""));
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.iso\\OpenWithProgids", L"QuorbitZip.Archive", L""));

  const AssociationResult result = RegisterFileAssociations(true, true);
  EXPECT_TRUE(result.ok);
  // Nothing else claims an extension in the cleaned registry, so the program owns the complete
  // list, in its order.
  EXPECT_EQ(result.ownedExtensions, AllArchiveExtensions());
  EXPECT_TRUE(result.heldExtensions.empty() && result.targetExtensions.empty() && result.setExtensions.empty());
  ExpectProgramRegistration(ProgramPath());
  for (const wchar_t* extension : SingleArchiveExtensions)
    ExpectValue(std::wstring(L"Software\\Classes\\") + extension, L"", ProgIdForExtension(extension));
  // Written out in full and not built from the list, so a change to the extensions or their order
  // has to be made here as well.
  EXPECT_EQ(ReadText(Marker(L".assoc-owned.json")),
            "[\".zip\",\".7z\",\".rar\",\".tar\",\".gz\",\".tgz\",\".bz2\",\".tbz2\",\".xz\",\".txz\",\".zst\","
            "\".tzst\",\".lz4\",\".cab\",\".iso\",\".lzh\",\".lha\",\".cpio\",\".xar\",\".jar\",\".war\",\".apk\","
            "\".gzip\",\".z\",\".egg\",\".alz\"]");
  EXPECT_FALSE(PowerShellStarted()) << "nothing held, nothing for the script";
}

TEST_F(Associations, ExtensionsHeldByOthersStayTheirsAndGoToTheScript) {
  // Two ways of being held are mixed here: .7z and .tbz2 by the class default, .rar and .iso by
  // the user's choice in Explorer.
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.7z", L"", L"Other.7z"));
  ASSERT_TRUE(WriteUserRegString(kFileExts + std::wstring(L".rar\\UserChoice"), L"ProgId", L"Other.Rar"));
  // Another program's choice for .iso over a default older versions left.
  ASSERT_TRUE(WriteUserRegString(kFileExts + std::wstring(L".iso\\UserChoice"), L"ProgId", L"Windows.IsoFile"));
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.iso", L"", L"QuorZip.Archive"));
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.tbz2", L"", L"Other.Tbz2"));
  // The plain run reports .iso as protected, which makes it blocked, and the verification reports
  // only .7z as set. Of the targets .7z and .rar one is left over, so the registration is not ok.
  Answer("Setting...\r\nPROTECTED .iso\r\n", {"DONE .7z\r\n"});

  const AssociationResult result = RegisterFileAssociations(false, false);
  const Names held = {L".7z", L".rar", L".tbz2", L".iso"};
  // The order is that of the extension list, not the order in which the values were written above.
  EXPECT_EQ(result.heldExtensions, (Names{L".7z", L".rar", L".tbz2", L".iso"}));
  EXPECT_EQ(result.ownedExtensions, Without(AllArchiveExtensions(), held));
  EXPECT_EQ(result.blockedExtensions, Names{L".iso"});
  EXPECT_EQ(result.targetExtensions, (Names{L".7z", L".rar"})) << ".tbz2 is for no script, .iso is protected";
  EXPECT_EQ(result.setExtensions, Names{L".7z"});
  EXPECT_FALSE(result.ok) << ".rar was not set";

  ExpectProgramRegistration(ProgramPath());
  ExpectValue(L"Software\\Classes\\.7z", L"", L"Other.7z");
  ExpectValue(L"Software\\Classes\\.tbz2", L"", L"Other.Tbz2");
  ExpectMissing(L"Software\\Classes\\.rar", L"");
  // The older default is replaced even though another program holds the user's choice for .iso:
  // the held state keeps foreign values, not those of QuorZip.Archive.
  ExpectValue(L"Software\\Classes\\.iso", L"", L"QuorbitZip.Iso");
  ExpectValue(kFileExts + std::wstring(L".rar\\UserChoice"), L"ProgId", L"Other.Rar");
  ExpectValue(L"Software\\Classes\\.zip", L"", L"QuorbitZip.Archive");
  std::string owned = "[";
  // The text starts as "[", so its size is 1 for the first extension, which gets no comma, and
  // larger for each one after it.
  for (const std::wstring& extension : result.ownedExtensions) owned += (owned.size() > 1 ? ",\"" : "\"") + ToUtf8(extension) + "\"";
  EXPECT_EQ(ReadText(Marker(L".assoc-owned.json")), owned + "]");

  // .iso is still passed, because only the plain run's answer tells that it is protected. .tbz2 is
  // held too but is not handed to the script.
  const std::string targets = " -RiskyExtensions .iso -ProgId QuorbitZip.Archive -Extensions .7z,.rar,.iso ";
  // The verification carries -VerifyOnly and no picker switch, and no elevated run follows,
  // because elevation was not asked for.
  EXPECT_EQ(Calls(), (std::vector<std::string>{ScriptArguments() + targets + ExePath() + " -NoSettings",
                                               ScriptArguments() + " -VerifyOnly" + targets + ExePath()}));

  // Once the script reports both, the same registration succeeds.
  DeleteFileW((fake_ / L"calls.txt").c_str());
  Answer("PROTECTED .iso\r\n", {"DONE .rar,.7z\r\n"});
  // Now .7z and .rar are both reported set, and the protected .iso does not count against success.
  EXPECT_TRUE(RegisterFileAssociations(false, false).ok);
}

TEST_F(Associations, ElevatedRunForWhatThePlainRunLeftThenVerificationUntilDone) {
  // The first verification finds nothing set, so .zip, .7z and .gz go to the elevated run. The
  // next two still report only .zip, so checking continues until the fourth reports all three.
  Answer("PROTECTED .rar\r\n", {"", "DONE .zip", "DONE .zip", "DONE .zip,.gz,.7z"});
  DefaultScriptHost host = SystemDefaultScriptHost();
  const std::wstring sid = CurrentUserSid();
  ASSERT_EQ(sid.compare(0, 4, L"S-1-"), 0) << ToUtf8(sid);

  struct Case {
    bool allowPicker;
    bool withSid;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    // Each case needs the verification count back at one, and must not take the previous case's
    // decoded command for its own.
    for (const wchar_t* file : {L"calls.txt", L"encoded.txt"}) DeleteFileW((fake_ / file).c_str());
    host.currentUserSid = [&] { return c.withSid ? sid : std::wstring(); };
    const DefaultScriptOutcome outcome =
        RunDefaultAppScriptWith(host, {L".tbz2", L".zip", L".7z", L".rar", L".gz", L".jar"}, true, c.allowPicker);
    EXPECT_EQ(outcome.blockedExtensions, Names{L".rar"});
    // The order follows the script's DONE line, .zip,.gz,.7z, and not the order in which the
    // extensions were passed.
    EXPECT_EQ(outcome.setExtensions, (Names{L".zip", L".gz", L".7z"}));

    const std::string picker = c.allowPicker ? " -AllowPicker" : " -NoSettings";
    const std::string common = " -RiskyExtensions .iso -ProgId QuorbitZip.Archive -Extensions ";
    const std::string verify = ScriptArguments() + " -VerifyOnly" + common + ".zip,.7z,.rar,.gz " + ExePath();
    // Six starts: the plain run, its verification, the elevated run and three more verifications.
    // Of the six extensions given, .tbz2 and .jar are not passed to the script.
    std::vector<std::string> expected = {ScriptArguments() + common + ".zip,.7z,.rar,.gz " + ExePath() + picker,
                                         verify, kElevatedSwitches, verify, verify, verify};
    std::vector<std::string> calls = CallsOnceThereAre(expected.size());
    for (std::string& call : calls) {
      if (call.rfind(kElevatedSwitches, 0) == 0) {
        // The encoded value depends on the script and the SID, so the line is cut to its switches
        // for the comparison. The command itself is checked through AwaitEncoded below.
        EXPECT_EQ(call.find(' ', kElevatedSwitches.size()), std::string::npos) << "one encoded value: " << call;
        call = kElevatedSwitches;
      }
    }
    // The elevated run is not waited for: its line may come later.
    std::sort(calls.begin(), calls.end());
    // Both lists are sorted, so only which runs took place and how often is compared, not their
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected) << "picker " << c.allowPicker << ", SID " << c.withSid;
    // The elevated run gets neither .rar, which the plain run reported as protected, nor the two
    // extensions the script is not used for.
    EXPECT_EQ(AwaitEncoded(), ElevatedCommand(".zip,.7z,.gz", c.withSid ? ToUtf8(sid) : "", picker))
        << "the shipped script with the elevated run's parameters";
  }

  // Refused elevation: the plain run's results, no verification after it.
  DeleteFileW((fake_ / L"calls.txt").c_str());
  // Stands for a user who declines the elevation prompt: nothing is started, so the fake records
  // no third call.
  host.startElevated = [](const std::wstring&) { return false; };
  const DefaultScriptOutcome refused = RunDefaultAppScriptWith(host, {L".zip", L".7z"}, true, false);
  // With calls.txt deleted, the one verification gets verify-1.txt again, which is empty, so
  // nothing counts as set.
  EXPECT_TRUE(refused.setExtensions.empty());
  EXPECT_EQ(Calls().size(), 2u);
}

// The elevated run executes the script's bytes as checked against the
// build's digest, handed over on the command line: a changed byte or a file
// gone is refused with a message and nothing runs elevated; a file swapped
// after the check changes nothing of what runs.
TEST_F(Associations, ElevatedRunExecutesOnlyTheShippedScript) {
  const std::wstring script = SetDefaultScriptPath();
  std::string changed = shipped_;
  // Flips a single bit in the middle and keeps the length, so only a check of the content can
  // notice the change.
  changed[changed.size() / 2] ^= 0x01;
  const std::string swapped = "Write-Output 'DONE .zip,.7z'\r\n";
  const std::wstring sid = CurrentUserSid();
  struct Case {
    const char* name;
    std::function<void()> beforeRun;
    bool swapAfterCheck;
    bool runsElevated;
  };
  const Case cases[] = {
      {"the shipped bytes", [] {}, false, true},
      {"one byte changed", [&] { WriteText(script, changed); }, false, false},
      {"swapped after the check", [] {}, true, true},
      {"the file gone", [&] { DeleteFileW(script.c_str()); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have changed, swapped or deleted the script, so each case starts from
    // the shipped bytes.
    WriteText(script, shipped_);
    for (const wchar_t* file : {L"calls.txt", L"encoded.txt"}) DeleteFileW((fake_ / file).c_str());
    // An empty PROTECTED list blocks nothing. The first verification reports .zip, so .7z alone is
    // left for the elevated run; the second, reached only after that run, reports both.
    Answer("PROTECTED \r\n", {"DONE .zip", "DONE .zip,.7z"});
    DefaultScriptHost host = SystemDefaultScriptHost();
    int refusals = 0;
    host.refuseScript = [&] { ++refusals; };
    if (c.swapAfterCheck) {
      // The capture copies the real starter before the member is overwritten, so the wrapper does
      // not call itself. The file is replaced just before the start, when the parameters have
      // already been built.
      host.startElevated = [&, start = host.startElevated](const std::wstring& parameters) {
        WriteText(script, swapped);
        return start(parameters);
      };
    }
    c.beforeRun();
    const DefaultScriptOutcome outcome = RunDefaultAppScriptWith(host, {L".zip", L".7z"}, true, false);
    if (c.runsElevated) {
      // The expected text is built from shipped_, so in the swap case this shows that the replaced
      // file was not read again.
      EXPECT_EQ(AwaitEncoded(), ElevatedCommand(".7z", ToUtf8(sid), " -NoSettings"));
      EXPECT_EQ(refusals, 0);
      EXPECT_EQ(outcome.setExtensions, (Names{L".zip", L".7z"}));
    } else {
      Sleep(500);  // an elevated start would not be waited for
      EXPECT_EQ(ReadText(fake_ / L"encoded.txt"), "<missing>") << "nothing ran elevated";
      // The fake only records its command line and does not open the script, so the plain run and
      // its verification are seen even with the file changed or gone.
      EXPECT_EQ(Calls().size(), 2u) << "the plain run and its verification only";
      EXPECT_EQ(refusals, 1) << "the user is told";
      EXPECT_EQ(outcome.setExtensions, Names{L".zip"});
    }
  }
  // The layout outlives this test, and the next SetUp demands that it hold the shipped script.
  WriteText(script, shipped_);
}

TEST_F(Associations, NoPowerShellWithoutScriptOrAssociationTarget) {
  // These answers would show in the results if PowerShell were started, so the empty results below
  // mean something.
  Answer("PROTECTED .zip\r\n", {"DONE .zip"});
  EXPECT_TRUE(RunDefaultAppScript({L".jar", L".apk"}, true, true).setExtensions.empty());
  EXPECT_TRUE(RunDefaultAppScript({}, true, true).setExtensions.empty());
  EXPECT_FALSE(PowerShellStarted());

  const std::wstring script = SetDefaultScriptPath();
  const std::wstring aside = script + L".aside";
  ASSERT_TRUE(MoveFileW(script.c_str(), aside.c_str()));
  EXPECT_EQ(SetDefaultScriptPath(), L"");
  EXPECT_TRUE(RunDefaultAppScript({L".zip"}, true, true).blockedExtensions.empty());
  EXPECT_TRUE(VerifyDefaultScript({L".zip"}).empty());
  ASSERT_TRUE(CreateDirectoryW(script.c_str(), nullptr));
  EXPECT_EQ(SetDefaultScriptPath(), L"") << "a folder is no script";
  // The folder has to go first, because MoveFileW does not move a file onto a name that is taken.
  RemoveDirectoryW(script.c_str());
  ASSERT_TRUE(MoveFileW(aside.c_str(), script.c_str()));
  EXPECT_FALSE(PowerShellStarted());
}

TEST_F(Associations, WithoutTheShellExtensionBesideItNothingIsWritten) {
  const std::wstring dll = ProgramFolder() + L"\\resources\\quorbit-shellext.dll";
  const std::wstring aside = dll + L".aside";
  ASSERT_TRUE(MoveFileW(dll.c_str(), aside.c_str()));
  const AssociationResult result = RegisterFileAssociations(true, true);
  const DefaultAppResult first = FirstRunAssociations();
  // Put back before any result is checked, so a failed check cannot leave the layout without the
  // library for the tests that follow.
  ASSERT_TRUE(MoveFileW(aside.c_str(), dll.c_str()));

  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.ownedExtensions.empty() && result.heldExtensions.empty());
  EXPECT_FALSE(first.ok);
  EXPECT_TRUE(first.extensions.empty());
  ExpectMissing(L"Software\\Classes\\QuorbitZip.Archive", L"");
  ExpectMissing(L"Software\\Classes\\.zip", L"");
  EXPECT_FALSE(IsFile(Marker(L".assoc-owned.json")));
  // Without this marker the version does not count as tried, so a later start can still make the
  // first pass.
  EXPECT_FALSE(IsFile(Marker(L".assoc-tried")));
}

TEST_F(Associations, FirstPassOncePerVersionThenOnlyTheOffer) {
  const std::string version = ProgramVersion();
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.7z", L"", L"Other.7z"));
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.jar", L"", L"Other.Jar"));
  ASSERT_TRUE(WriteUserRegString(kFileExts + std::wstring(L".zip\\UserChoice"), L"ProgId", L"Other.Zip"));
  // The verification reports an empty DONE list, so nothing is set and .7z stays open, which keeps
  // the done marker from being written.
  Answer("PROTECTED .zip\r\n", {"DONE \r\n"});

  // A first pass that leaves .7z unset: tried, not done; the offer in the
  // association list's order, .jar last.
  DefaultAppResult first = FirstRunAssociations();
  EXPECT_TRUE(first.ok);
  // The offer holds everything others still have, including .zip, which is also reported as
  // blocked, and .jar, which is not one of the script's extensions.
  EXPECT_EQ(first.extensions, (Names{L".zip", L".7z", L".jar"}));
  EXPECT_EQ(first.blockedExtensions, Names{L".zip"});
  EXPECT_EQ(ReadText(Marker(L".assoc-tried")), version);
  EXPECT_FALSE(IsFile(Marker(L".assoc-done")));
  EXPECT_EQ(Calls().size(), 2u) << "plain and verification, no elevation";
  EXPECT_NE(Calls()[0].find(" -NoSettings"), std::string::npos);

  // Later starts of the version scan only: nothing written, nothing run.
  ASSERT_TRUE(WriteUserRegString(kFileExts + std::wstring(L".rar\\UserChoiceLatest\\ProgId"), L"ProgId", L"Other.Rar"));
  // An empty class default belongs to nobody, so .iso must not appear in the scan's list below.
  ASSERT_TRUE(WriteUserRegString(L"Software\\Classes\\.iso", L"", L""));
  // Removed as a probe: if a later start registered anything, this key would be back.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuorZip\\Capabilities");
  // Spaces and a line ending around the version must not make it look like another version.
  WriteText(Marker(L".assoc-tried"), " " + version + " \r\n");
  const DefaultAppResult later = FirstRunAssociations();
  EXPECT_FALSE(later.ok);
  EXPECT_EQ(later.extensions, (Names{L".zip", L".7z", L".rar"}));
  // .rar is blocked because its choice lies under UserChoiceLatest. No script runs here, so .zip,
  // blocked in the first pass by the script's answer, is merely listed.
  EXPECT_EQ(later.blockedExtensions, Names{L".rar"});
  ExpectMissing(L"Software\\QuorZip\\Capabilities", L"ApplicationName");
  EXPECT_EQ(Calls().size(), 2u);

  // Done for this version, however the marker's line ends: nothing at all.
  for (const std::string& done : {version, version + "\n", version + "  \r\n"}) {
    WriteText(Marker(L".assoc-done"), done);
    const DefaultAppResult none = FirstRunAssociations();
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.extensions.empty() && none.blockedExtensions.empty());
  }
  ExpectMissing(L"Software\\QuorZip\\Capabilities", L"ApplicationName");

  // A new version starts over and, once the script sets everything, is done.
  WriteText(Marker(L".assoc-done"), "0.0.1");
  // Both markers name another version, so neither the done state nor the tried state holds any
  // longer.
  WriteText(Marker(L".assoc-tried"), "0.0.1\n");
  DeleteFileW((fake_ / L"calls.txt").c_str());
  Answer("PROTECTED \r\n", {"DONE .zip,.7z"});
  const DefaultAppResult again = FirstRunAssociations();
  EXPECT_TRUE(again.ok);
  // .jar still belongs to another program, but as the script is not used for it, it does not keep
  // the version from being marked done.
  EXPECT_EQ(again.extensions, Names{L".jar"});
  EXPECT_EQ(ReadText(Marker(L".assoc-done")), version);
  EXPECT_EQ(ReadText(Marker(L".assoc-tried")), version);
  ExpectValue(L"Software\\QuorZip\\Capabilities", L"ApplicationName", L"Quorbit Zip");
}

TEST_F(Associations, AskedMarkers) {
  EXPECT_FALSE(WasAsked(L"default"));
  MarkAsked(L"default");
  EXPECT_TRUE(WasAsked(L"default"));
  EXPECT_EQ(ReadText(Marker(L".default-asked")), "1");
  // The name is compared with its case, and any name tried here other than "shell", even an empty
  // one, leads to the default marker written above.
  EXPECT_TRUE(WasAsked(L"Shell")) << "only \"shell\" has a marker of its own";
  EXPECT_FALSE(WasAsked(L"shell"));
  MarkAsked(L"shell");
  EXPECT_EQ(ReadText(Marker(L".shell-asked")), "1");
  EXPECT_EQ(AskedMarkerPath(L""), Marker(L".default-asked"));

  DeleteFileW(Marker(L".default-asked").c_str());
  // The folder takes the marker's exact name, so a test for mere existence would wrongly answer
  // yes.
  ASSERT_TRUE(CreateDirectoryW(Marker(L".default-asked").c_str(), nullptr));
  EXPECT_FALSE(WasAsked(L"default")) << "a folder is no marker";
}

TEST_F(Associations, SilentRunEndsAtTheTimeOutWithWhatItWrote) {
  Answer("PROTECTED .zip\r\n", {});
  // Far longer than the 1.5 s limit below, so the run can end in time only if the program ends it.
  HoldFor(60000);
  const std::wstring output = RunPowerShell(L"-File x.ps1", 1500);
  EXPECT_EQ(output, L"PROTECTED .zip\r\n");
  // The file holds the number and a newline; stoul stops at the newline.
  const std::string pid = ReadText(fake_ / L"pids.txt");
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, std::stoul(pid)));
  ASSERT_TRUE(process);
  EXPECT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  // Left to itself the fake exits with 0, so 1 shows that it was terminated from outside.
  EXPECT_EQ(exitCode, 1u) << "ended by the program";
}

TEST_F(Associations, AnotherThreadsPipeEndsWhilePowerShellRuns) {
  // As the engine runner holds its child's pipe ends while it starts one.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Both ends are inheritable, so a child started with plain handle inheritance would receive
  // copies of them.
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  UniqueHandle otherRead(readEnd), otherWrite(writeEnd);

  // Four seconds of running leave time to look at the pipe while the fake is alive, and the 20 s
  // limit in the thread does not cut the run short.
  HoldFor(4000);
  struct Run {
    // CreateThread takes a plain function pointer with this calling convention, which a static
    // member of a local struct provides.
    static DWORD WINAPI Thread(void*) {
      RunPowerShell(L"-File x.ps1", 20000);
      return 0;
    }
  };
  UniqueHandle runner(CreateThread(nullptr, 0, Run::Thread, nullptr, 0, nullptr));
  // The fake writes its process id once it runs, so from then on it is settled which handles it
  // inherited. The wait lasts at most about 10 s.
  for (int k = 0; k < 400 && !IsFile(fake_ / L"pids.txt"); ++k) Sleep(25);
  ASSERT_TRUE(IsFile(fake_ / L"pids.txt")) << "PowerShell started";

  // This closes the test's only write end. A copy in the child would keep the pipe open, and the
  // peek would then succeed with nothing to read.
  otherWrite.reset();
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(otherRead.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "PowerShell holds no copy of the other pipe";
  // A wait of zero only asks for the state. The thread must still be busy, or the broken pipe
  // could come merely from the child having exited.
  EXPECT_EQ(WaitForSingleObject(runner.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "while it still runs";
  // Lets the run finish before the fixture removes the fake's folder and the thread's handle is
  // closed.
  WaitForSingleObject(runner.get(), 30000);
}

}  // namespace
