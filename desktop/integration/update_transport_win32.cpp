/*
 * Performs the updater's HTTPS requests and turns their bodies into a manifest string or an
 * installer file. Both paths go through one GET routine, which leaves the open request in the
 * caller's handles so that the caller reads the body from it. The download runs on its own thread,
 * hashes the data while writing it, and deletes its file on any failure after creating it. It
 * shares the cancel flag and window handle with the progress window, and reports its end by a
 * thread message.
 */
#include "desktop/integration/update_transport.h"

#include <vector>

#include "desktop/integration/update_config.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/integration/update_transport_rules.h"
#include "desktop/integration/updater_seams.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

constexpr std::size_t kManifestLimit = 65536;
constexpr DWORD kPiece = 65536;

int ServerPort() {
  // A port set in the test seams wins; 0 there means the built-in one.
  const int port = UpdaterTestSeams().port;
  return port != 0 ? port : BuiltUpdateSettings().port;
}

// The URL the request ended at, after redirects. Wine does not answer
// WINHTTP_OPTION_URL (error 87); only a test build then takes the URL it
// asked for, since it cannot have been redirected anywhere a test did not
// arrange.
bool FinalUrlOf(HINTERNET request, std::wstring& url) {
  if (UpdaterTestSeams().finalUrl) return UpdaterTestSeams().finalUrl(request, url);
  DWORD bytes = 0;
  // The first query passes no buffer and is meant to fail: it only yields the size needed, in
  // bytes.
  WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &bytes);
  if (bytes == 0) {
    if (GetLastError() != ERROR_INVALID_PARAMETER || !IsTestUpdateBuild()) return false;
    url = L"https://" + FromUtf8(UpdateHost()) + L"/";
    return true;
  }
  // The size is converted from bytes to characters, with one zero element more so that the text is
  // terminated when it is read as a C string.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, buffer.data(), &bytes)) return false;
  url = buffer.data();
  return true;
}

}  // namespace

void CloseHttpHandles(HttpHandles& handles) {
  handles.request.reset();
  handles.connection.reset();
  handles.session.reset();
}

bool IsFinalUrlAllowed(const std::wstring& url) {
  wchar_t host[256] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  // WinHttpCrackUrl replaced dwHostNameLength with the length of the copied host, without its
  // terminator. Comparing the parsed host, not the raw URL, keeps a host name that merely appears
  // in the path from matching.
  return IsUpdateHost(ToUtf8(std::wstring(host, parts.dwHostNameLength)));
}

bool IsFinalHostAllowed(HINTERNET request) {
  std::wstring url;
  return FinalUrlOf(request, url) && IsFinalUrlAllowed(url);
}

bool UpdateHttpGet(HttpHandles& handles, const std::wstring& path, DWORD receiveTimeoutMs,
                   std::int64_t& contentLength) {
  contentLength = -1;
  handles.session.reset(WinHttpOpen(kUpdateUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
  if (!handles.session) return false;
  // Resolving, connecting and sending get 6 seconds each. The receive limit is the caller's: 6
  // seconds for the manifest, 75 for the installer.
  WinHttpSetTimeouts(handles.session.get(), 6000, 6000, 6000, static_cast<int>(receiveTimeoutMs));
  // Redirects are followed automatically unless they drop from HTTPS to HTTP. They may still lead
  // to another host, which is why the final URL is checked after the response.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(handles.session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  const std::wstring host = FromUtf8(UpdateHost());
  handles.connection.reset(
      WinHttpConnect(handles.session.get(), host.c_str(), static_cast<INTERNET_PORT>(ServerPort()), 0));
  if (!handles.connection) return false;
  handles.request.reset(WinHttpOpenRequest(handles.connection.get(), L"GET", path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!handles.request) return false;
  // A header length of -1 tells WinHTTP to measure the zero-terminated string itself.
  if (!WinHttpSendRequest(handles.request.get(), L"Cache-Control: no-cache\r\n", static_cast<DWORD>(-1),
                          WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return false;
  if (!WinHttpReceiveResponse(handles.request.get(), nullptr)) return false;
  // The status starts at 0, so a failed query is refused like any status other than 200.
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(handles.request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status != 200) return false;
  if (!IsFinalHostAllowed(handles.request.get())) {
    UpdateLog("bad-final-host");
    return false;
  }
  wchar_t length[32] = {};  // 64 bytes
  DWORD lengthBytes = sizeof length;
  // A missing header leaves -1, which tells Download to skip its early length check. A header that
  // is present but not numeric becomes 0 and is compared like a real length.
  if (WinHttpQueryHeaders(handles.request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length,
                          &lengthBytes, WINHTTP_NO_HEADER_INDEX))
    contentLength = ParseContentLength(ToUtf8(length));
  return true;
}

bool FetchManifest(std::string& out) {
  HttpHandles handles;
  std::int64_t ignoredLength = -1;
  // The time in the query makes the URL differ from one second to the next, which together with
  // the no-cache header keeps stored replies from being used.
  if (!UpdateHttpGet(handles, ManifestRequestPath(UnixNow()), 6000, ignoredLength)) return false;
  out.clear();
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handles.request.get(), &available) || available == 0) break;
    std::vector<char> chunk(available, 0);
    DWORD got = 0;
    if (!WinHttpReadData(handles.request.get(), chunk.data(), available, &got) || got == 0) break;
    out.append(chunk.data(), got);
    // Checked after each chunk, so an endless body cannot grow the string without bound: 65536
    // bytes pass, 65537 fail.
    if (out.size() > kManifestLimit) return false;
  }
  return !out.empty();
}

namespace {

// Runs the download proper; the caller posts the end message.
void Download(DownloadJob& job) {
  HttpHandles handles;
  std::int64_t contentLength = -1;
  if (!UpdateHttpGet(handles, DownloadRequestPath(job.entry.key), 75000, contentLength)) {
    job.error = "dl-open";
    return;
  }
  // An early refusal before any file exists. Without the header, the running total below does the
  // same work during and after the transfer.
  if (contentLength >= 0 && contentLength != job.entry.size) {
    job.error = "dl-length";
    return;
  }
  // Never over an existing file: whatever lies there is not ours to replace.
  UniqueHandle file(CreateFileW(job.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  // CREATE_NEW fails when the name is taken, and this path returns without deleting, so a file
  // that was already there survives.
  if (!file) {
    job.error = "dl-create";
    return;
  }
  Sha256Context digest;
  std::vector<char> buffer(kPiece);
  std::int64_t total = 0;
  ULONGLONG lastPost = 0;
  std::string failure;
  for (;;) {
    // Looked at once per piece, so a cancel takes effect after the read in progress returns.
    if (UpdProgress().cancelRequested.load()) {
      failure = "cancelled";
      break;
    }
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handles.request.get(), &available)) {
      failure = "dl-stall";
      break;
    }
    // Zero bytes available marks the end of the body. The file was opened without sharing, so its
    // handle must be closed before DeleteFileW can work.
    if (available == 0) {
      FlushFileBuffers(file.get());
      file.reset();
      if (total != job.entry.size) {
        job.error = "dl-short";
      } else if (digest.FinishHex() != job.entry.sha256) {
        job.error = "dl-sha";
      }
      if (!job.error.empty()) DeleteFileW(job.path.c_str());
      return;
    }
    DWORD got = 0;
    if (!WinHttpReadData(handles.request.get(), buffer.data(), available < kPiece ? available : kPiece, &got) ||
        got == 0) {
      failure = "dl-read";
      break;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) {
      failure = "dl-write";
      break;
    }
    digest.Feed(buffer.data(), got);
    total += got;
    // Stops as soon as the body exceeds the signed entry's size, without waiting for its end.
    if (total > job.entry.size) {
      failure = "dl-too-long";
      break;
    }
    // Progress is posted at most about every 150 ms. Sizes go in KiB: 5242880 bytes are sent as
    // 5120. The WM_NULL carries nothing; AwaitDownload passes over it.
    if (GetTickCount64() - lastPost > 150) {
      PostThreadMessageW(job.replyThread, WM_NULL, 0, 0);
      if (HWND window = UpdProgress().window.load())
        PostMessageW(window, kDownloadProgressMessage, static_cast<WPARAM>(total / 1024),
                     static_cast<LPARAM>(job.entry.size / 1024));
      lastPost = GetTickCount64();
    }
  }
  // Every break out of the loop ends here, with the partial file closed and then removed.
  job.error = failure;
  FlushFileBuffers(file.get());
  file.reset();
  DeleteFileW(job.path.c_str());
}

}  // namespace

DWORD WINAPI DownloadInstaller(void* parameter) {
  auto& job = *static_cast<DownloadJob*>(parameter);
  Download(job);
  // The last touch of the job: from here on it is the updater thread's.
  const DWORD replyThread = job.replyThread;
  // AwaitDownload tests for exactly 1; the reason for a failure stays in job.error.
  const WPARAM succeeded = job.error.empty() ? 1 : 0;
  PostThreadMessageW(replyThread, kDownloadDoneMessage, succeeded, 0);
  return 0;
}

}  // namespace qbzip
