// quorbit-zip's entry: from the command line, the environment and the
// install marker, decide whether this start shows a notice and stops, runs a
// test mode, performs one job switch without a main window, or opens the
// main window. Each job switch has its own small function below; the job
// behind it lives in desktop/jobs.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/integration_services.h"
#include "desktop/integration/system_integration.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/compress_dialog.h"
#include "desktop/jobs/compress_verbs.h"
#include "desktop/jobs/extract_verbs.h"
#include "desktop/jobs/install_marker.h"
#include "desktop/jobs/launch_request.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/mount_image.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/startup_thread.h"
#include "desktop/jobs/test_modes.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/probe_run.h"
#include "desktop/window/updater_close_window.h"

namespace {

using qbzip::LaunchRequest;
using Arguments = std::vector<std::wstring>;

Arguments CommandLineArguments() {
  int count = 0;
  LPWSTR* vector = CommandLineToArgvW(GetCommandLineW(), &count);
  qbzip::UniqueLocalMemory owner(vector);
  if (vector == nullptr) return {};
  return Arguments(vector, vector + count);
}

int ShowInstallingNotice() {
  qbzip::ShowMessageBox(
      nullptr, Translate(L"업데이트를 설치하는 중입니다.\n잠시 뒤 다시 열어 주십시오 (설치가 끝나면 저절로 열립니다)."),
      L"Quorbit Zip", MB_OK | MB_ICONINFORMATION);
  return 0;
}

// --selftest with paths times this job.
int SelfTestZipHere(const Arguments& paths) { return qbzip::ZipHere(paths); }

// No job switch: the main window, with the one archive given if any;
// anything else given becomes a new archive.
int OpenWithoutJob(const LaunchRequest& request) {
  const qbzip::StartupThreadRun startup(qbzip::RunStartupPass);
  if (request.paths.empty()) return qbzip::RunMainWindow(L"");
  if (request.paths.size() == 1 && qbzip::IsArchive(request.paths.front()))
    return qbzip::RunMainWindow(request.paths.front());
  // Like a job switch: busy for the updater until the dialog's job is done.
  qbzip::CreateBusyUpdCloseWindow();
  return qbzip::NewArchiveFromPaths(request.paths, true, L"", L"");
}

int RunZipHere(const LaunchRequest& request) { return qbzip::ZipHere(request.paths); }

int RunZipEach(const LaunchRequest& request) { return qbzip::ZipEach(request.paths, request.missingCount); }

int RunExtractVerb(const LaunchRequest& request) {
  switch (request.verb) {
    case qbzip::kVerbExtractHere:
      return qbzip::ExtractVerbDriver(request.paths, qbzip::ExtractHereCallback);
    case qbzip::kVerbExtractTo:
      return qbzip::ExtractVerbDriver(request.paths, qbzip::ExtractToCallback);
    default:
      return qbzip::ExtractVerbDriver(request.paths, qbzip::ExtractSmartCallback);
  }
}

int RunExtractDialog(const LaunchRequest& request) { return qbzip::ExtractDialogVerb(request.paths); }

// Exactly one image, or exit code 2 without a message. The elevated copy
// is started with --no-elevate so that it never asks again.
int RunMount(const LaunchRequest& request, const qbzip::StartupFlags& flags) {
  if (request.paths.size() != 1) return 2;
  return qbzip::MountImage(request.paths.front(), flags.noElevate);
}

int RunJobSwitch(const LaunchRequest& request, const qbzip::StartupFlags& flags) {
  // The updater must see a process that runs a job as busy.
  qbzip::CreateBusyUpdCloseWindow();
  switch (request.verb) {
    case qbzip::kVerbZipHere:
      return RunZipHere(request);
    case qbzip::kVerbZipEach:
      return RunZipEach(request);
    case qbzip::kVerbExtractHere:
    case qbzip::kVerbExtractTo:
    case qbzip::kVerbExtractSmart:
      return RunExtractVerb(request);
    case qbzip::kVerbExtractDialog:
      return RunExtractDialog(request);
    case qbzip::kVerbMount:
      return RunMount(request, flags);
    default:
      return 1;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const Arguments arguments = CommandLineArguments();
  SetConsoleOutputCP(CP_UTF8);
  // Every engine started later speaks the language chosen here.
  SetEnvironmentVariableW(L"QB_LANG", qbzip::FromUtf8(LanguageCode()).c_str());

  const qbzip::StartupFlags flags = qbzip::ReadStartupFlags(arguments);
  if (!flags.probeFolder.empty()) qbzip::ProbeMode = true;
  // The updater's probe run is the only start that skips the marker.
  const bool updaterProbe = qbzip::IsUpdProbeRun() && flags.probeFolder.empty();
  if (updaterProbe)
    qbzip::ProbeMode = true;
  else if (qbzip::CheckInstallMarker())
    return ShowInstallingNotice();

  if (flags.koSortTest) return qbzip::KoSortTest();
  qbzip::NoUiMode = flags.noUi;

  qbzip::InstallOperations(qbzip::ProgramOperations());

  if (updaterProbe) return qbzip::RunMainWindow(L"");
  const LaunchRequest request = qbzip::ParseSwitches(arguments);
  if (!flags.probeFolder.empty())
    return qbzip::RunI18nProbe(flags.probeFolder, request.paths.empty() ? std::wstring() : request.paths.front());
  if (flags.selfTest) return qbzip::RunSelfTest(request.paths, SelfTestZipHere);
  if (request.verb == qbzip::kVerbNone) return OpenWithoutJob(request);
  return RunJobSwitch(request, flags);
}
