// The native build's engine runner, for the tests of the portable jobs: the
// same steps as the Windows runner over fork and exec, arguments handed over
// as they are (no command line to quote).
#include "desktop/jobs/engine_runner.h"

#include "catalogue/translator.h"
#include "desktop/jobs/engine_run_steps.h"
#include "desktop/jobs/program_path.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qbzip {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  return true;
}

// Reads what the (non-blocking) pipe holds now, up to a pass's bound;
// `ended` is set once the writer has closed it.
bool ReadWhatPipeHolds(int fd, std::string& buffer, bool& ended) {
  bool got = false;
  char chunk[65536];
  for (std::size_t total = 0; total < (1u << 20);) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) ended = true;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
    got = true;
  }
  return got;
}

void DrainPipe(int fd, std::string& buffer) {
  bool ended = false;
  while (ReadWhatPipeHolds(fd, buffer, ended)) {
  }
}

// A child that ends before reading all of its input must not end us with
// SIGPIPE: the signal is held back on the writing thread and dropped. False
// once the child takes no more.
bool WriteWithoutSigpipe(int fd, std::string_view bytes) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool taken = true;
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (errno == EPIPE) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
      }
      taken = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return taken;
}

// As on Windows: the child's standard input is written from a thread of its
// own and then closed, the password line wiped as soon as it is written, so
// a long input never keeps the caller waiting. The thread ends once the
// child has taken everything or has ended.
class InputFeeder {
 public:
  InputFeeder(Fd& pipe, std::string& passwordLine, std::string_view rest)
      : thread_([fd = pipe.release(), &passwordLine, rest] {
          Fd owned(fd);
          const bool taken = WriteWithoutSigpipe(owned.get(), passwordLine);
          WipeSecret(passwordLine);
          if (taken) WriteWithoutSigpipe(owned.get(), rest);
        }) {}
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;
  ~InputFeeder() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace

std::wstring LocateEngine() {
  const std::wstring self = OwnProgramPath();
  if (self.empty()) return {};
  const std::wstring folder = FolderOfPath(self);
  for (const wchar_t* tail : {L"/bin/quorbit-arc", L"/quorbit-arc", L"/build/quorbit-arc"}) {
    const std::wstring candidate = folder + tail;
    struct stat info;
    if (lstat(Utf16ToUtf8(candidate.c_str()).c_str(), &info) == 0) return candidate;
  }
  return folder + L"/bin/quorbit-arc";
}

EngineResult RunEngineWith(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                           const EngineEventSink& onEvent, const EngineCancelTest& shouldCancel,
                           const EngineStartOptions&, const std::string& input) {
  EngineResult result;
  EngineCommand command;
  PrepareEngineCommand(args, command);
  if (!command.refusal.empty()) {
    result.error = command.refusal;
    return result;
  }
  const bool withInput = !command.passwordLine.empty() || !input.empty();
  const RunUndoPlan undo = PlanRunUndo(command.args);

  Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) || (withInput && !MakePipe(inRead, inWrite))) {
    result.error = TranslateUtf8("파이프를 만들지 못했습니다");
    return result;
  }

  std::vector<std::string> argv8;
  argv8.push_back(Utf16ToUtf8(enginePath.c_str()));
  for (const std::wstring& arg : command.args) argv8.push_back(Utf16ToUtf8(arg.c_str()));
  std::vector<char*> argv;
  for (std::string& arg : argv8) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // posix_spawn reports a program that cannot be executed as a failed start,
  // as CreateProcessW does.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) {
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  pid_t pid = 0;
  const int spawnError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    result.error = FormatTranslatedUtf8("엔진을 실행하지 못했습니다(%s)", std::to_string(spawnError).c_str());
    return result;
  }
  result.processId = static_cast<std::uint32_t>(pid);

  outWrite.reset();
  errWrite.reset();
  std::optional<InputFeeder> feeder;
  if (withInput) {
    inRead.reset();
    feeder.emplace(inWrite, command.passwordLine, input);
  }
  fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  fcntl(errRead.get(), F_SETFL, O_NONBLOCK);

  std::string output, errors;
  bool cancelled = false;
  int status = 0;
  bool outputEnded = false, errorsEnded = false;
  for (;;) {
    const bool gotOutput = ReadWhatPipeHolds(outRead.get(), output, outputEnded);
    const bool gotErrors = ReadWhatPipeHolds(errRead.get(), errors, errorsEnded);
    if (gotOutput) PumpEventLines(output, result, onEvent);
    if (!cancelled && shouldCancel && shouldCancel()) {
      kill(pid, SIGKILL);  // like TerminateProcess: no rollback in the child
      cancelled = true;
    }
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    if (!gotOutput && !gotErrors) {
      // A closed pipe would wake poll at once: leave it out.
      pollfd fds[2] = {{outputEnded ? -1 : outRead.get(), POLLIN, 0}, {errorsEnded ? -1 : errRead.get(), POLLIN, 0}};
      poll(fds, 2, 15);
    }
  }
  feeder.reset();
  DrainPipe(outRead.get(), output);
  DrainPipe(errRead.get(), errors);
  PumpEventLines(output, result, onEvent);

  if (cancelled) {
    result.exitCode = 1;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
  } else {
    result.exitCode = 1;
  }

  result.warnings = WarningLines(errors);
  FinishEngineResult(result, cancelled, NeedsDoneLine(command.args), errors);
  // An engine that was terminated, crashed or died had no chance to roll
  // back: undo its names here.
  UndoUnfinishedRun(undo, result);
  return result;
}

}  // namespace qbzip
