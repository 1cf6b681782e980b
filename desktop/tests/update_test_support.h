// What the updater's Wine tests share: the test CA trusted in the prefix,
// the local HTTPS server's folder and port (run_with_update_server.sh),
// manifests signed with this build's test key, and the signed stand-in
// installers.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "desktop/integration/update_sha256.h"
#include "desktop/integration/updater_seams.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip::update_testing {

inline std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

inline std::wstring PkiFile(const char* name) {
  return testing::WinePathFromEnvironment("QB_UPD_PKI") + L"\\" + FromUtf8(name);
}
inline std::wstring InstallerCopy(const char* who) {
  return testing::WinePathFromEnvironment("QB_UPD_INSTALLERS") + L"\\installer-" + FromUtf8(who) + L".exe";
}

// Trusts the test CA for this user, as the Wine facts need: it stays
// in the test prefix (another test program may rely on it at the same time).
inline void TrustTestCa() {
  const std::string der = testing::ReadText(PkiFile("ca.der"));
  ASSERT_NE(der, "<missing>");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, nullptr))
      << GetLastError();
  CertCloseStore(store, 0);
}

// Points this process's temporary folder (staging folders, result log)
// somewhere else for its life, and back again.
class TempRedirect {
 public:
  explicit TempRedirect(const std::wstring& folder) {
    for (int i = 0; i < 2; ++i) {
      wchar_t value[1024] = {};
      had_[i] = GetEnvironmentVariableW(kNames[i], value, 1024) > 0;
      old_[i] = value;
      SetEnvironmentVariableW(kNames[i], folder.c_str());
    }
  }
  ~TempRedirect() {
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], had_[i] ? old_[i].c_str() : nullptr);
  }
  TempRedirect(const TempRedirect&) = delete;
  TempRedirect& operator=(const TempRedirect&) = delete;

 private:
  static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
  bool had_[2] = {};
  std::wstring old_[2];
};

// The names directly in `folder`, sorted.
inline std::set<std::wstring> FolderNames(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!search) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(search.get(), &found));
  return names;
}

// A folder's last write set `secondsAgo` seconds back.
inline void AgeFolder(const std::wstring& folder, double secondsAgo) {
  UniqueHandle handle(CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(handle);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER value{};
  value.LowPart = now.dwLowDateTime;
  value.HighPart = now.dwHighDateTime;
  value.QuadPart -= static_cast<ULONGLONG>(secondsAgo * 10000000.0);
  FILETIME written{value.LowPart, value.HighPart};
  ASSERT_TRUE(SetFileTime(handle.get(), nullptr, nullptr, &written));
}

// Points the updater at the local server.
inline void UseTestServer() {
  const std::string port = Variable("QB_UPD_TEST_PORT");
  ASSERT_FALSE(port.empty()) << "run through run_with_update_server.sh";
  UpdaterTestSeams().port = std::atoi(port.c_str());
}

// Serves `bytes` at `urlPath` ("/update/v1", "/dl/zip/x.exe"); `how` holds
// the server's directives for it (empty: a plain 200).
inline void Serve(const std::string& urlPath, const std::string& bytes, const std::string& how = "") {
  std::wstring file = testing::WinePath(Variable("QB_UPD_SERVE_DIR") + urlPath);
  testing::WriteText(file, bytes);
  if (how.empty()) {
    DeleteFileW((file + L".how").c_str());
  } else {
    testing::WriteText(file + L".how", how);
  }
}

// The request lines the server logged: path TAB user agent TAB cache control.
inline std::string ServerRequests() {
  return testing::ReadText(testing::WinePath(Variable("QB_UPD_SERVE_DIR") + "/requests.log"));
}

inline std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(length);
  return text;
}

// Ed25519 over `message` with this build's test manifest key.
inline std::string SignWithTestKey(const std::string& message) {
  const std::string pem = testing::ReadText(PkiFile("manifest-key.pem"));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool signedOk = key != nullptr && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  EXPECT_TRUE(signedOk) << "signing with the test key";
  return signature;
}

inline std::string SignedManifest(const std::string& body) {
  return "QBUPD1 " + Base64(SignWithTestKey(body)) + "\n" + body;
}

// A manifest body naming one installer for app id "zip".
inline std::string ManifestBody(const std::string& latest, const std::string& minSupported, const std::string& key,
                                const std::string& installer) {
  return "{\"v\":1,\"apps\":{\"zip\":{\"latest\":\"" + latest + "\",\"min_supported\":\"" + minSupported +
         "\",\"key\":\"" + key + "\",\"sha256\":\"" + Sha256Hex(installer) + "\",\"size\":" +
         std::to_string(installer.size()) + "}}}";
}

}  // namespace qbzip::update_testing
