// Everything of the updater that meets the network or the downloaded file
// before the installer starts: one HTTPS GET on the update server, the
// manifest fetch, the installer download (on a thread of its own), the
// staging folders under %TEMP%, and the installer's Authenticode check.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdint>
#include <string>

#include "desktop/integration/update_manifest.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

struct WinHttpHandleTraits {
  static HINTERNET Empty() { return nullptr; }
  static bool IsValid(HINTERNET h) { return h != nullptr; }
  static void Close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = UniqueWin32<HINTERNET, WinHttpHandleTraits>;

// One request's handles; they close request first, session last.
struct HttpHandles {
  UniqueInternet session;
  UniqueInternet connection;
  UniqueInternet request;
};
void CloseHttpHandles(HttpHandles& handles);

// GET `path` on the update server. True when the status is 200 and the
// final host is allowed; `contentLength` is -1 without the header.
bool UpdateHttpGet(HttpHandles& handles, const std::wstring& path, DWORD receiveTimeoutMs,
                   std::int64_t& contentLength);
// The request ended on the update host over HTTPS (after redirects).
bool IsFinalHostAllowed(HINTERNET request);
// The decision over a final URL: HTTPS and the update host (or "www." it).
bool IsFinalUrlAllowed(const std::wstring& url);

// The whole manifest body, 1 to 65536 bytes.
bool FetchManifest(std::string& out);

// The record handed to DownloadInstaller; the updater thread leaves it alone
// until the download's end message.
struct DownloadJob {
  DWORD replyThread = 0;
  UpdateEntry entry;
  std::wstring path;   // the file to create
  std::string error;   // empty on success, else the download's code
};
// The progress posted to the window (kDownloadProgressMessage) is the
// window's (update_progress_window.h).
inline constexpr UINT kDownloadDoneMessage = WM_APP + 0x6F2;
// Thread procedure: the job's file complete and checked, or no file at all.
DWORD WINAPI DownloadInstaller(void* job);

// A new, empty "qbpc-upd-<12 hex>" folder in %TEMP%, or empty. These three
// touch nothing when there is no temporary folder (TempDir() is empty).
std::wstring MakeStagingDir();
// An earlier download of the same installer (name, size and hash), or empty.
std::wstring FindCachedInstaller(const std::wstring& installerName, const UpdateEntry& entry);
// Removes staging folders last written more than a day ago, except `keep`.
void CleanupStaging(const std::wstring& keep);

// 0 valid and from the expected signer; 3001 not trusted; 3002 no signer
// certificate; 3003 another signer. `file` is the caller's open lock.
int VerifyInstallerSignature(const std::wstring& path, HANDLE file);
// Exactly one attribute `oid` in the encoded name, equal to `expected`.
bool NameAttributeIs(const CERT_NAME_BLOB& name, const char* oid, const std::string& expected);

}  // namespace qbzip
