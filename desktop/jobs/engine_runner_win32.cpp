#include "desktop/jobs/engine_runner.h"

#include "catalogue/translator.h"
#include "desktop/jobs/child_handle_list.h"
#include "desktop/jobs/engine_run_steps.h"
#include "desktop/jobs/program_path.h"
#include "desktop/jobs/win32_handles.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qbzip {
namespace {

// Reads at most one pass's worth: what the pipe reports as held right now,
// so a pass never blocks and a child that writes without pause cannot keep
// the loop from asking about a cancel.
bool ReadWhatPipeHolds(HANDLE pipe, std::string& buffer) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
  bool got = false;
  while (available > 0) {
    const DWORD chunk = available < 65536 ? available : 65536;
    const std::size_t old = buffer.size();
    buffer.resize(old + chunk);
    DWORD read = 0;
    if (!ReadFile(pipe, buffer.data() + old, chunk, &read, nullptr) || read == 0) {
      buffer.resize(old);
      break;
    }
    buffer.resize(old + read);
    available -= read < available ? read : available;
    got = true;
  }
  return got;
}

// What is left once the child has ended.
void DrainPipe(HANDLE pipe, std::string& buffer) {
  while (ReadWhatPipeHolds(pipe, buffer)) {
  }
}

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// Room the child can write ahead while this side sleeps between passes: with
// the system's few kilobytes, a listing would go no faster than one pipe
// full per wait.
constexpr DWORD kOutputPipeBytes = 1 << 20;

bool MakePipe(Pipe& pipe, bool parentReads, DWORD size) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, size)) return false;
  pipe.read.reset(readEnd);
  pipe.write.reset(writeEnd);
  // Only the child's end may be inherited.
  HANDLE parentEnd = parentReads ? readEnd : writeEnd;
  return SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Writes the child's standard input from a thread of its own and closes it:
// the password line, wiped as soon as it is written, then the rest. A long
// input fills the pipe, and the caller's thread, often the UI thread, must
// not wait until the child has read it all. Where no thread can be started
// it writes them itself.
class InputFeeder {
 public:
  InputFeeder(UniqueHandle pipe, std::string& passwordLine, std::string_view rest)
      : pipe_(std::move(pipe)), passwordLine_(passwordLine), rest_(rest) {
    thread_.reset(CreateThread(nullptr, 0, Feed, this, 0, nullptr));
    if (!thread_) Feed(this);
  }
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;
  // Once the child has ended: a write that still waits (a pipe end that
  // another child inherited holds it open) is called off, then the thread
  // is waited for.
  ~InputFeeder() {
    if (!thread_) return;
    if (WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT) CancelSynchronousIo(thread_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
  }

 private:
  // False once the child takes no more: it ended, or the write was called off.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() < (1u << 20) ? static_cast<DWORD>(bytes.size()) : (1u << 20);
      DWORD written = 0;
      if (!WriteFile(pipe_.get(), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

  static DWORD WINAPI Feed(void* self) {
    auto* feeder = static_cast<InputFeeder*>(self);
    const bool taken = feeder->Write(feeder->passwordLine_);
    WipeSecret(feeder->passwordLine_);
    if (taken) feeder->Write(feeder->rest_);
    feeder->pipe_.reset();
    return 0;
  }

  UniqueHandle pipe_;
  std::string& passwordLine_;
  std::string_view rest_;
  UniqueHandle thread_;
};

}  // namespace

std::wstring LocateEngine() {
  const std::wstring self = OwnProgramPath();
  if (self.empty()) return {};
  const std::wstring folder = FolderOfPath(self);
  for (const wchar_t* tail :
       {L"\\bin\\quorbit-arc.exe", L"\\quorbit-arc.exe", L"\\build\\quorbit-arc.exe", L"\\build\\Release\\quorbit-arc.exe"}) {
    const std::wstring candidate = folder + tail;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return folder + L"\\bin\\quorbit-arc.exe";
}

EngineResult RunEngineWith(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                           const EngineEventSink& onEvent, const EngineCancelTest& shouldCancel,
                           const EngineStartOptions& options, const std::string& input) {
  EngineResult result;
  EngineCommand command;
  PrepareEngineCommand(args, command);
  if (!command.refusal.empty()) {
    result.error = command.refusal;
    return result;
  }
  const bool withInput = !command.passwordLine.empty() || !input.empty();
  const RunUndoPlan undo = PlanRunUndo(command.args);

  Pipe out, err, in;
  if (!MakePipe(out, true, kOutputPipeBytes) || !MakePipe(err, true, kOutputPipeBytes) ||
      (withInput && !MakePipe(in, false, 0))) {
    result.error = TranslateUtf8("파이프를 만들지 못했습니다");
    return result;
  }

  // Without an input the child still gets a standard input, the empty
  // NUL device: with none, Wine hands the child this program's own, and an
  // engine that read it would wait on it.
  UniqueHandle emptyInput;
  if (!withInput) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    emptyInput.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr));
  }
  HANDLE childInput = withInput ? in.read.get() : (emptyInput ? emptyInput.get() : nullptr);

  std::wstring commandLine = EngineCommandLine(enginePath, command.args);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = childInput;
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = err.write.get();

  std::vector<HANDLE> childEnds = {out.write.get(), err.write.get()};
  if (childInput != nullptr) childEnds.push_back(childInput);
  std::unique_ptr<HandleListAttribute> handleList;
  if (options.useHandleList) {
    handleList = std::make_unique<HandleListAttribute>(childEnds);
    if (handleList->get() == nullptr) handleList.reset();  // plain inheritance then
  }
  DWORD flags = CREATE_NO_WINDOW;
  if (handleList) {
    startup.lpAttributeList = handleList->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  }

  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &started);
  const DWORD startError = ok ? 0 : GetLastError();
  handleList.reset();
  if (!ok) {
    // The system's code says why (a missing file, a refused path, a child
    // that died while it started).
    result.error = FormatTranslatedUtf8("엔진을 실행하지 못했습니다(%s)", std::to_string(startError).c_str());
    return result;
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  result.processId = started.dwProcessId;

  // Our copies of the child's ends go, so only the child holds them.
  out.write.reset();
  err.write.reset();
  emptyInput.reset();
  std::optional<InputFeeder> feeder;
  if (withInput) {
    in.read.reset();
    feeder.emplace(std::move(in.write), command.passwordLine, input);
  }

  std::string output, errors;
  bool cancelled = false;
  for (;;) {
    const bool gotOutput = ReadWhatPipeHolds(out.read.get(), output);
    const bool gotErrors = ReadWhatPipeHolds(err.read.get(), errors);
    if (gotOutput) PumpEventLines(output, result, onEvent);
    if (!cancelled && shouldCancel && shouldCancel()) {
      TerminateProcess(process.get(), 1);
      cancelled = true;
    }
    // Wait only when both pipes were empty; otherwise just look whether the
    // child has ended and read on.
    const DWORD wait = (gotOutput || gotErrors) ? 0 : 15;
    if (WaitForSingleObject(process.get(), wait) != WAIT_TIMEOUT) break;
  }
  feeder.reset();
  DrainPipe(out.read.get(), output);
  DrainPipe(err.read.get(), errors);
  PumpEventLines(output, result, onEvent);

  DWORD exitCode = 1;
  if (!GetExitCodeProcess(process.get(), &exitCode)) exitCode = 1;
  result.exitCode = static_cast<std::int32_t>(exitCode);

  result.warnings = WarningLines(errors);
  FinishEngineResult(result, cancelled, NeedsDoneLine(command.args), errors);
  // An engine that was terminated, crashed or died had no chance to roll
  // back: undo its names here.
  UndoUnfinishedRun(undo, result);
  return result;
}

}  // namespace qbzip
