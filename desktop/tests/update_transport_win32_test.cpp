// The updater's transport against a local HTTPS server (a test build: host
// 127.0.0.1, this build's test key and signers): manifest fetch, installer
// download with its size and hash checks, redirects and the final host,
// staging folders, and the Authenticode signer check.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "desktop/integration/update_config.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_transport.h"
#include "desktop/integration/updater_seams.h"
#include "desktop/tests/update_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using namespace update_testing;
using testing::IsDirectory;
using testing::IsFile;
using testing::ReadText;
using testing::WriteText;

// The bytes depend only on size and seed, so a test can build the same content again. i * 131
// alone would repeat every 256 bytes; i >> 9 adds one more for each further 512 bytes, so blocks
// at different offsets differ. With seed 4, byte 0 is 28 and byte 512 is 29.
std::string Payload(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return bytes;
}

class UpdateTransport : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The id set here is the field that the redirect
  // test looks for in its log line.
  static void SetUpTestSuite() {
    TrustTestCa();
    SetUpdaterAppId("zip");
  }
  // A fatal failure here keeps the test body from running, so nothing is downloaded with other
  // settings than the test build's.
  void SetUp() override {
    ASSERT_TRUE(IsTestUpdateBuild()) << "these tests need the test build's settings";
    UseTestServer();
    // The final-URL hook and the cancel flag outlive a single test: the redirect test sets the
    // one, the cancel test the other. Without this reset the next download would inherit them.
    UpdaterTestSeams().finalUrl = nullptr;
    UpdProgress().cancelRequested.store(false);
  }
  std::string Log() { return ReadText(temp_ / L"qbpc-upd-last.txt"); }

  // Runs the download on a thread of its own, as the updater does, and
  // returns the job once its end message has arrived.
  DownloadJob Download(const UpdateEntry& entry, const std::wstring& path, std::function<void()> onProgress = {}) {
    // The job lives in this stack frame while the download thread works on it by reference, so the
    // frame must not end before the join below.
    DownloadJob job;
    job.replyThread = GetCurrentThreadId();
    job.entry = entry;
    job.path = path;
    MSG message;
    // Peeking makes the system create this thread's message queue. A message posted to a thread
    // that has no queue yet is lost, and the loop below could then wait forever.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    std::thread download([&job] { DownloadInstaller(&job); });
    // 2 means no end message yet, as a real one carries 0 or 1. If GetMessageW fails or meets
    // WM_QUIT, the loop ends with 2 still in place and the check after the join fails.
    WPARAM done = 2;
    while (done == 2 && GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Messages posted to a thread rather than a window have a null hwnd; messages for windows
      // are passed over.
      if (message.hwnd == nullptr && message.message == kDownloadDoneMessage) done = message.wParam;
      // WM_NULL posted to the thread is taken as a progress report. The callback therefore runs on
      // the test's thread while the download goes on.
      if (message.hwnd == nullptr && message.message == WM_NULL && onProgress) onProgress();
    }
    // After the join the other thread no longer writes to the job, so its error can be read and
    // the job returned.
    download.join();
    EXPECT_EQ(done, job.error.empty() ? 1u : 0u) << "the end message tells success";
    return job;
  }

  // Staging folders and the result log go to a temporary folder of this
  // test's own.
  testing::TempFolder temp_;
  // Must stay declared after temp_, whose path it needs when built. Members are destroyed in
  // reverse order, so the redirection ends before the folder object does.
  TempRedirect redirect_{temp_.Path()};
};

TEST_F(UpdateTransport, ManifestWholeUpTo64KiBAndNothingElse) {
  struct Case {
    const char* name;
    std::string body;
    std::string how;
    bool fetched;
  };
  // The limit is inclusive: 65536 bytes pass, with or without a declared length, and 65537 fail.
  // An empty body fails even though the request itself succeeds.
  const Case cases[] = {
      {"a small manifest", "QBUPD1 x\n{}", "", true},
      {"65536 bytes", Payload(65536, 1), "", true},
      {"65536 bytes without a length", Payload(65536, 2), "nolength", true},
      {"65537 bytes", Payload(65537, 3), "", false},
      {"an empty answer", "", "", false},
      {"not found", "QBUPD1", "status 404", false},
      {"server error", "QBUPD1", "status 500", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("/update/v1", c.body, c.how);
    // Filled beforehand, so a fetch that reports success but leaves the string alone or appends to
    // it fails the comparison.
    std::string fetched = "stale";
    EXPECT_EQ(FetchManifest(fetched), c.fetched);
    // After a failed fetch nothing is expected of the string's content.
    if (c.fetched) {
      EXPECT_TRUE(fetched == c.body) << "the body whole, byte for byte";
    }
  }
  // The log is searched as a whole, so one matching request among all those made above satisfies
  // each check.
  const std::string requests = ServerRequests();
  EXPECT_NE(requests.find("/update/v1?t="), std::string::npos) << requests;
  EXPECT_NE(requests.find("\tQuorbitPC-qbupd/1\tno-cache\n"), std::string::npos) << requests;
}

TEST_F(UpdateTransport, DownloadChecksLengthSizeAndHashAndLeavesNothingOnFailure) {
  const std::string installer = Payload(200000, 4);
  UpdateEntry entry;
  // The letter is three bytes in UTF-8, ED 95 9C, and each becomes an escape of its own in the
  // request checked at the end.
  entry.key = "zip/Quorbit Zip \xED\x95\x9C.exe";  // a space and a Korean letter
  entry.sha256 = Sha256Hex(installer);
  entry.size = static_cast<std::int64_t>(installer.size());
  const std::string served = "/dl/zip/Quorbit Zip \xED\x95\x9C.exe";
  std::string flipped = installer;
  // The size stays 200000, so the length checks pass and only the hash can tell the difference.
  flipped[123456] ^= 0x01;
  struct Case {
    const char* name;
    std::string body;
    std::string how;
    const char* error;
  };
  // A declared length is compared with the entry's size first: 200001 against 200000 gives
  // dl-length although the body is right. Without a declared length the received bytes decide:
  // 200001 give dl-too-long, 199999 give dl-short.
  const Case cases[] = {
      {"right length", installer, "", ""},
      {"no length", installer, "nolength", ""},
      {"length one byte more", installer, "length 200001", "dl-length"},
      {"length one byte less", installer, "length 199999", "dl-length"},
      {"one byte too many", installer + "x", "nolength", "dl-too-long"},
      {"one byte short", installer.substr(0, installer.size() - 1), "nolength", "dl-short"},
      {"one byte flipped", flipped, "", "dl-sha"},
      {"not found", installer, "status 404", "dl-open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(served, c.body, c.how);
    const std::wstring target = temp_ / L"installer.exe";
    const DownloadJob job = Download(entry, target);
    EXPECT_EQ(job.error, c.error);
    if (job.error.empty()) {
      EXPECT_TRUE(ReadText(target) == installer) << "the file complete";
      // Each case uses the same target name. A file left here would make the next download end in
      // dl-create instead of its own result.
      DeleteFileW(target.c_str());
    } else {
      EXPECT_FALSE(IsFile(target)) << "no file left behind";
    }
  }
  EXPECT_NE(ServerRequests().find("/dl/zip/Quorbit%20Zip%20%ED%95%9C.exe\t"), std::string::npos)
      << "the key percent-encoded byte by byte";
}

TEST_F(UpdateTransport, ExistingTargetIsNeverOverwritten) {
  const std::string installer = Payload(5000, 5);
  Serve("/dl/zip/a.exe", installer);
  // Size and hash are right, so the existing file is the only thing that can stop this download.
  UpdateEntry entry{"", "", "zip/a.exe", Sha256Hex(installer), 5000};
  const std::wstring target = temp_ / L"a.exe";
  WriteText(target, "precious");
  EXPECT_EQ(Download(entry, target).error, "dl-create");
  // Cleaning up after a failure must not delete a file that the download did not create itself.
  EXPECT_EQ(ReadText(target), "precious");
}

TEST_F(UpdateTransport, CancelEndsTheDownloadAtTheNextPiece) {
  const std::string installer = Payload(1 << 20, 6);
  Serve("/dl/zip/slow.exe", installer, "slow 100");
  UpdateEntry entry{"", "", "zip/slow.exe", Sha256Hex(installer), 1 << 20};
  const std::wstring target = temp_ / L"slow.exe";
  int reports = 0;
  const DownloadJob job = Download(entry, target, [&] {
    // The first piece has arrived: the user presses cancel.
    if (++reports == 1) UpdProgress().cancelRequested.store(true);
  });
  EXPECT_EQ(job.error, "cancelled");
  // Without a report the flag would never have been set, so this confirms that the cancel came
  // from the callback while the download ran.
  EXPECT_GE(reports, 1);
  EXPECT_FALSE(IsFile(target)) << "the partial file deleted";
}

TEST_F(UpdateTransport, RedirectsEndOnTheUpdateHostOverHttpsOnly) {
  const std::string installer = Payload(3000, 7);
  Serve("/dl/zip/target.exe", installer);
  UpdateEntry entry{"", "", "zip/moved.exe", Sha256Hex(installer), 3000};
  const std::string port = Variable("QB_UPD_TEST_PORT");
  // To plain HTTP: WinHTTP does not follow it.
  Serve("/dl/zip/moved.exe", "", "redirect http://127.0.0.1:" + port + "/dl/zip/target.exe");
  // The failed attempt leaves no file, which lets the next one use the same target name.
  EXPECT_EQ(Download(entry, temp_ / L"moved.exe").error, "dl-open");
  // To HTTPS on the same host: followed.
  Serve("/dl/zip/moved.exe", "", "redirect https://127.0.0.1:" + port + "/dl/zip/target.exe");
  EXPECT_EQ(Download(entry, temp_ / L"moved.exe").error, "");
  // Ending on another host (the final URL as the platform reports it).
  UpdaterTestSeams().finalUrl = [](void*, std::wstring& url) {
    // The server still redirects to its own host, so the transfer itself could succeed; only this
    // reported address makes the download fail.
    url = L"https://mirror.example.net/dl/zip/target.exe";
    return true;
  };
  // A new target name is needed because moved.exe now exists from the successful download. The
  // error is the same dl-open as for a failed request, so the log line below has to show the
  // actual reason.
  EXPECT_EQ(Download(entry, temp_ / L"elsewhere.exe").error, "dl-open");
  EXPECT_NE(Log().find("\tzip\tbad-final-host\r\n"), std::string::npos) << Log();
  EXPECT_FALSE(IsFile(temp_ / L"elsewhere.exe"));
}

TEST(UpdateFinalHost, DecisionOverTheUrl) {
  struct Case {
    const wchar_t* url;
    bool allowed;
  };
  const Case cases[] = {
      {L"https://127.0.0.1/dl/zip/a.exe", true},
      {L"https://127.0.0.1:8443/elsewhere?x=1", true},  // port and path are not checked
      {L"https://www.127.0.0.1/dl", true},
      {L"http://127.0.0.1/dl", false},
      {L"https://127.0.0.2/dl", false},
      {L"https://127.0.0.1.example.net/dl", false},
      {L"https://www.www.127.0.0.1/dl", false},
      {L"https://ww.127.0.0.1/dl", false},
      {L"https://user@mirror.example.net/dl", false},
      {L"not a url", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.url));
    EXPECT_EQ(IsFinalUrlAllowed(c.url), c.allowed);
  }
}

TEST_F(UpdateTransport, StagingFoldersGoADayAfterTheirLastWrite) {
  const std::wstring keptYoung = temp_ / L"qbpc-upd-000000000001";
  const std::wstring expired = temp_ / L"qbpc-upd-000000000002";
  const std::wstring keptByName = temp_ / L"qbpc-upd-00000000000a";
  const std::wstring withSubfolder = temp_ / L"qbpc-upd-000000000003";
  for (const auto& folder : {keptYoung, expired, keptByName, withSubfolder}) {
    WriteText(folder + L"\\q.exe", "installer");
  }
  // Adding an entry to a folder renews its last-write time, so all contents must be in place
  // before AgeFolder sets the ages.
  CreateDirectoryW((withSubfolder + L"\\inner").c_str(), nullptr);
  WriteText(temp_ / L"qbpc-upd-last.txt", "log\r\n");
  // 86399 s and a little less (a second may pass before the check); 86400 s.
  AgeFolder(keptYoung, 86399 - 0.9);
  AgeFolder(expired, 86400);
  AgeFolder(keptByName, 2 * 86400);
  AgeFolder(withSubfolder, 2 * 86400);
  CleanupStaging(temp_ / L"QBPC-UPD-00000000000A");  // the folder to keep, in other letters

  EXPECT_TRUE(IsFile(keptYoung + L"\\q.exe"));
  // The limit is inclusive: a folder exactly a day old goes.
  EXPECT_FALSE(IsDirectory(expired));
  EXPECT_TRUE(IsFile(keptByName + L"\\q.exe"));
  EXPECT_TRUE(IsDirectory(withSubfolder + L"\\inner")) << "a subfolder stays, and so does its folder";
  EXPECT_FALSE(IsFile(withSubfolder + L"\\q.exe"));
  EXPECT_TRUE(IsFile(temp_ / L"qbpc-upd-last.txt")) << "the log is no staging folder";

  const std::wstring made = MakeStagingDir();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.rfind(temp_.Path() + L"\\qbpc-upd-", 0), 0u);
  // One backslash, the nine characters of "qbpc-upd-" and twelve more that make up the folder's
  // own part.
  EXPECT_EQ(made.size(), temp_.Path().size() + 1 + 9 + 12);
  EXPECT_TRUE(IsDirectory(made));
  EXPECT_EQ(testing::CountMatching(made, L"*.exe"), 0);
}

TEST_F(UpdateTransport, CachedInstallerMatchesNameSizeAndHash) {
  const std::string installer = Payload(70000, 8);
  UpdateEntry entry{"", "", "zip/setup.exe", Sha256Hex(installer), 70000};
  // Each decoy breaks one condition and meets the others, so a search that skipped a check would
  // return one of them.
  WriteText(temp_ / L"qbpc-upd-aaaaaaaaaaaa\\setup.exe", installer.substr(0, 69999));      // short
  std::string flipped = installer;
  flipped[5] ^= 0x40;
  WriteText(temp_ / L"qbpc-upd-bbbbbbbbbbbb\\setup.exe", flipped);                          // wrong hash
  WriteText(temp_ / L"qbpc-upd-cccccccccccc\\other.exe", installer);                        // other name
  WriteText(temp_ / L"qbpc-upd-last.txt", installer);                                       // not a folder
  EXPECT_EQ(FindCachedInstaller(L"setup.exe", entry), L"");
  // The decoys stay in place, so the search has to go past them to reach the one full match.
  WriteText(temp_ / L"qbpc-upd-dddddddddddd\\setup.exe", installer);
  EXPECT_EQ(FindCachedInstaller(L"setup.exe", entry), temp_ / L"qbpc-upd-dddddddddddd\\setup.exe");
}

TEST_F(UpdateTransport, SignerIsOursByThumbprintOrByItsFourNames) {
  struct Case {
    const char* who;
    bool flipByte;
    int result;
  };
  // In these cases 3001 goes with a signature that is absent or no longer fits the bytes, 3003
  // with an intact signature from a signer that is not accepted.
  const Case cases[] = {
      {"ours", false, 0},        // the release names under the (test) release issuer
      {"thumb", false, 0},       // other names, the configured thumbprint
      {"foreign", false, 3003},  // neither
      {"twoorg", false, 3003},   // the names, but two organisations
      {"unsigned", false, 3001},
      {"ours", true, 3001},      // one byte changed after signing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + (c.flipByte ? ", one byte flipped" : ""));
    std::string bytes = ReadText(InstallerCopy(c.who));
    // Must come before the flip: the placeholder text is far shorter than 1000 bytes, and indexing
    // it there would be out of range.
    ASSERT_NE(bytes, "<missing>");
    if (c.flipByte) bytes[1000] ^= 0x01;
    const std::wstring path = temp_ / L"installer.exe";
    WriteText(path, bytes);
    // Sharing only reads keeps others from writing, renaming or deleting the file while the handle
    // is open, so the file cannot change during the check.
    UniqueHandle lock(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    EXPECT_EQ(VerifyInstallerSignature(path, lock.get()), c.result);
    // The handle does not share deletion, so DeleteFileW would fail while it is still open.
    lock.reset();
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "the check leaves the file to its caller";
  }
}

TEST(UpdateSignerNames, ExactlyOneAttributeOfTheKind) {
  const std::string pem = ReadText(PkiFile("sign-twoorg.pem"));
  // Base64 text is longer than the bytes it encodes, so the PEM's length is room enough. The call
  // then sets size to the number of bytes really written.
  std::vector<BYTE> der(pem.size());
  DWORD size = static_cast<DWORD>(der.size());
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr));
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  ASSERT_NE(certificate, nullptr);
  const CERT_NAME_BLOB& subject = certificate->pCertInfo->Subject;
  const std::string org = BuiltUpdateSettings().signerOrganisation;
  EXPECT_TRUE(NameAttributeIs(subject, "2.5.4.3", org));
  EXPECT_FALSE(NameAttributeIs(subject, "2.5.4.10", org)) << "two organisations, one of them ours";
  EXPECT_FALSE(NameAttributeIs(subject, "2.5.4.10", "Second Org"));
  EXPECT_TRUE(NameAttributeIs(subject, "2.5.4.5", BuiltUpdateSettings().signerRegistrationNumber));
  EXPECT_FALSE(NameAttributeIs(subject, "2.5.4.5", "220-88-4157"));
  EXPECT_FALSE(NameAttributeIs(subject, "2.5.4.7", "")) << "no such attribute";
  EXPECT_TRUE(NameAttributeIs(certificate->pCertInfo->Issuer, "2.5.4.3", BuiltUpdateSettings().signerIssuer));
  CertFreeCertificateContext(certificate);
}

}  // namespace
}  // namespace qbzip
