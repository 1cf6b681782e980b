// What the updater's tests replace: its waits, the server's port, the query
// for the final URL (which Wine does not answer), the installer's start and
// a look at the installer between download and lock. Every member left
// empty (or 0) keeps the program's own behaviour. Set before the updater
// runs; read by the updater and download threads.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

namespace qbzip {

struct UpdaterSeams {
  DWORD settleMs = 1200;       // before the notice
  DWORD afterNoticeMs = 2800;  // between the notice and the manifest
  DWORD busyPollMs = 5000;     // between busy queries
  int port = 0;                // 0: the built port
  // The URL a request ended at; false when it cannot be told.
  std::function<bool(void* request, std::wstring& url)> finalUrl;
  // Starts the installer in place of ShellExecuteExW (same contract).
  std::function<BOOL(SHELLEXECUTEINFOW* info)> startInstaller;
  // Called with the installer's path once it is downloaded or found.
  std::function<void(const std::wstring& installer)> beforeLock;
};

UpdaterSeams& UpdaterTestSeams();

}  // namespace qbzip
