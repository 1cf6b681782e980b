/*
 * Both public entries forward to the platform's RunEngineWith with default start options,
 * differing only in the extra standard input.
 */
#include "desktop/jobs/engine_runner.h"

#include "desktop/jobs/engine_run_steps.h"

namespace qbzip {

EngineResult RunEngine(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                       const EngineEventSink& onEvent, const EngineCancelTest& shouldCancel) {
  // With `input` left empty, a run without a password reads the null device.
  return RunEngineWith(enginePath, args, onEvent, shouldCancel, EngineStartOptions{});
}

EngineResult RunEngineWithInput(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                                const std::string& input, const EngineEventSink& onEvent,
                                const EngineCancelTest& shouldCancel) {
  // The feeder thread reads `input` in place and is joined before this returns.
  return RunEngineWith(enginePath, args, onEvent, shouldCancel, EngineStartOptions{}, input);
}

}  // namespace qbzip
