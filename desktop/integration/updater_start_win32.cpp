/*
 * Gathers the facts about this process, puts them to UpdaterMayStart and, on a yes, copies the
 * caller's configuration into storage that outlives the call and starts UpdaterThread on it. The
 * start flag is taken before the gates run, so a refused call uses up the one attempt too.
 */
#include "desktop/integration/updater_start.h"

#include <atomic>

#include "catalogue/platform.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/updater_run.h"
#include "desktop/integration/updater_start_rules.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

std::atomic<bool> startFlag{false};

// Written once before the thread starts, then only read; it lives until
// the process ends (the thread may outlive every other part of the program).
StoredUpdaterConfig& StoredConfig() {
  static StoredUpdaterConfig stored;
  return stored;
}

bool VariableExists(const wchar_t* name) {
  // An empty variable also gives length 0, and only the last error tells it from a missing one; an
  // older error must not decide that.
  SetLastError(ERROR_SUCCESS);
  wchar_t value[2];
  const DWORD length = GetEnvironmentVariableW(name, value, 2);
  return length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

void StartUpdater(const UpdaterConfig* config) {
  if (startFlag.exchange(true)) return;
  SetUpdaterAppId(config != nullptr && config->appId != nullptr ? config->appId : "");

  UpdaterStartFacts facts;
  facts.appId = UpdaterAppId();
  facts.hasVersion = config != nullptr && config->version != nullptr;
  if (!ReadProcessArguments(facts.arguments)) facts.arguments.clear();
  facts.noUpdateVariable = VariableExists(L"QB_NOUPDATE");
  facts.developmentMarker =
      GetFileAttributesW((ProgramFolder() + L"\\" + kDevelopmentMarkerName).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!UpdaterMayStart(facts)) return;

  // `config` cannot be null here: without it hasVersion is false and the gate has already
  // returned.
  StoredUpdaterConfig& stored = StoredConfig();
  stored = {config->appId, config->version, config->productName != nullptr ? config->productName : L"Quorbit",
            config->closeWindow, config->busyQuery};
  UniqueHandle thread(CreateThread(nullptr, 0, UpdaterThread, &stored, 0, nullptr));
}

}  // namespace qbzip
