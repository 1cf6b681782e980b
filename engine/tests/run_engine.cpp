/*
 * Starts the engine as a child process, feeds its standard input, collects both output streams and
 * turns its end into an ArcRun, with small file helpers for the tests beside it. RunArc exists
 * twice, once over Win32 handles and once over fork and poll, and both follow the same order: make
 * three pipes, start the child, close the child's ends in the parent, call onStarted, move the
 * data, then wait for the exit code. A run that never started returns with exitCode still at -1
 * and the reason in err. On Windows, arguments, paths and environment pass through the conversion
 * helpers first.
 */
#include "engine/tests/run_engine.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Going through char8_t makes the path read the bytes as UTF-8; a plain std::string would be read
// in the system's narrow encoding, which on Windows need not be UTF-8.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, n counts no terminator,
  // so the string is sized exactly.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A Unix path (the build's) in the form Wine's Windows side reads: Z:\...
std::string WindowsForm(std::string path) {
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
  return path;
}

// Quotes one argument by the rules CommandLineToArgvW reads back.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument must not take this shortcut: it goes on to become "", since otherwise it
  // would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so the run is held back until the next
    // character is known. Before a quote it is doubled and one more escapes the quote: a\"b has a
    // run of 1, so 3 are written, giving "a\\\"b". Before other characters the run is copied as it
    // is.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The system's code and text for the last error, for messages that must say
// why a start failed.
std::string LastErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string narrow;
  for (DWORD k = 0; k < n && text != nullptr; ++k) {
    // System messages end in a line break, which is dropped so the text fits inside a longer
    // message; characters beyond ASCII become '?'. If no text was found, n is 0 and only the
    // number is reported.
    if (text[k] != L'\r' && text[k] != L'\n') narrow.push_back(text[k] < 0x80 ? static_cast<char>(text[k]) : '?');
  }
  if (text != nullptr) LocalFree(text);
  return "error " + std::to_string(code) + (narrow.empty() ? "" : ": " + narrow);
}

// This process's environment with the overrides in place, as a block for
// CreateProcessW. The child gets it directly: the test's own environment is
// never changed (changing it and changing it back removed variables the test
// had, and raced with anything else starting a process).
std::wstring EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of null-terminated strings closed by an empty one, so each step skips a
    // string and its terminator.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) {
    // The '=' belongs to the key so that overriding PATH does not also remove PATHEXT. The
    // comparison ignores case, as Windows does for variable names, and when a name is given twice
    // the later value wins.
    const std::wstring key = Widen(name) + L"=";
    std::erase_if(entries, [&](const std::wstring& entry) {
      return entry.size() >= key.size() && CompareStringOrdinal(entry.c_str(), static_cast<int>(key.size()), key.c_str(),
                                                                static_cast<int>(key.size()), TRUE) == CSTR_EQUAL;
    });
    entries.push_back(key + Widen(value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

void ReadAll(HANDLE h, std::string* into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
}

// What waits in a pipe, read for at most `milliseconds` without blocking on
// a writer that stays.
std::string DrainWithin(HANDLE h, DWORD milliseconds) {
  std::string text;
  const ULONGLONG until = GetTickCount64() + milliseconds;
  char buffer[4096];
  // ReadFile would block on an empty pipe whose writer is still alive, so the pipe is peeked first
  // and the deadline is checked again every 20 ms.
  while (GetTickCount64() < until) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) break;  // every writer has gone
    if (waiting == 0) {
      Sleep(20);
      continue;
    }
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    text.append(buffer, got);
  }
  return text;
}
#endif

}  // namespace

// A final LF adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a", "",
// "b". Text after the last LF counts as a line too, and a CR stays in its line.
std::vector<std::string> ArcRun::OutLines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string ArcRun::LastOutLine() const {
  const auto lines = OutLines();
  return lines.empty() ? std::string() : lines.back();
}

std::string ArcEnginePath() {
  const char* env = std::getenv("QB_ARC_EXE");
  // A variable that is set but empty counts as unset.
  if (env != nullptr && *env != '\0') return env;
  return QB_ARC_EXE_DEFAULT;
}

std::string EngineFormOf(const std::string& path) {
#ifdef _WIN32
  return WindowsForm(path);
#else
  return path;
#endif
}

#ifdef _WIN32
ArcRun RunArc(const std::vector<std::string>& args, const ArcRunOptions& options) {
  ArcRun run;
  std::wstring exe = Widen(WindowsForm(ArcEnginePath()));
  std::wstring commandLine = QuoteArgument(exe);
  for (const std::string& arg : args) commandLine += L" " + QuoteArgument(Widen(arg));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    run.err = "could not make the pipes for " + ArcEnginePath() + " (" + LastErrorText(GetLastError()) + ")";
    for (HANDLE h : {inRead, inWrite, outRead, outWrite, errRead, errWrite}) {
      if (h != nullptr) CloseHandle(h);
    }
    return run;
  }
  // The parent's ends must not be inherited. A child holding its own copy of inWrite would never
  // see the end of its standard input.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::wstring environment = EnvironmentWith(options.env);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  std::wstring workDir = Widen(WindowsForm(options.workDir));
  // With no application name given, the program is taken from the command line, which is why exe
  // is quoted there. CreateProcessW may write into that buffer, so it gets the mutable data().
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                environment.data(), workDir.empty() ? nullptr : workDir.c_str(), &startup, &process);
  // Saved at once, because the CloseHandle calls below may overwrite the last error.
  const DWORD startError = started ? 0 : GetLastError();
  // The parent must let go of the child's ends now, or its reads from outRead and errRead would
  // never reach the end after the child exits.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    // A child that died while it started may have said why on its standard
    // error before it went (under Wine, the loader's own messages).
    const std::string childSaid = DrainWithin(errRead, 2000);
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    run.err = "could not start " + ArcEnginePath() + " (" + LastErrorText(startError) + ")";
    if (!childSaid.empty()) run.err += "; it wrote: " + childSaid;
    // Most checks print the output on failure: let them name the cause too.
    run.out = run.err;
    return run;
  }
  if (options.onStarted) options.onStarted(static_cast<long>(process.dwProcessId));
  // Both readers run before standard input is written. Otherwise a child blocked on a full output
  // pipe would stop reading its input, and both sides would wait forever.
  std::thread outReader(ReadAll, outRead, &run.out);
  std::thread errReader(ReadAll, errRead, &run.err);
  DWORD put = 0;
  if (!options.stdinText.empty()) {
    WriteFile(inWrite, options.stdinText.data(), static_cast<DWORD>(options.stdinText.size()), &put, nullptr);
  }
  if (!options.keepStdinOpen) CloseHandle(inWrite);
  WaitForSingleObject(process.hProcess, INFINITE);
  if (options.keepStdinOpen) CloseHandle(inWrite);
  // The readers append to run.out and run.err, so those may be used only after the joins. They end
  // once no process holds the write ends any longer.
  outReader.join();
  errReader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  run.exitCode = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}
#else
ArcRun RunArc(const std::vector<std::string>& args, const ArcRunOptions& options) {
  ArcRun run;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program, while the copies dup2 makes on 0, 1
  // and 2 lack the flag and survive. Without it the child would hold the write end of its own
  // standard input and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.err = "pipe failed";
    return run;
  }
  // QB_ARC_RUNNER (for example scripts/wine-run) starts the engine when it
  // is not a native program.
  const char* runner = std::getenv("QB_ARC_RUNNER");
  std::string exe = runner != nullptr && *runner != '\0' ? std::string(runner) : ArcEnginePath();
  std::vector<std::string> argvText;
  argvText.push_back(exe);
  // With a runner, the engine's path becomes the runner's first argument, so argv reads runner,
  // engine, args. Without one, exe already is the engine.
  if (exe != ArcEnginePath()) argvText.push_back(ArcEnginePath());
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers go into argvText's strings, so argvText must not change from here until execv.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    // Exits with 127, the same code as a failed execv below, so the parent sees either as an
    // ordinary exit with 127.
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(127);
    if (options.memoryLimitMiB > 0) {
      // MiB to bytes: 512 << 20 is 536870912. The limit is set in the child only, so the test
      // process keeps its own.
      const rlim_t bytes = static_cast<rlim_t>(options.memoryLimitMiB) << 20;
      const struct rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    // Ignored signals stay ignored across execv, so both go back to their default action for tests
    // that interrupt the child.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    run.err = "fork failed";
    return run;
  }
  // Runs on the calling thread before any input is fed or output drained, so the child may already
  // be running and the loop below waits for the callback to return.
  if (options.onStarted) options.onStarted(static_cast<long>(pid));

  // Feed stdin and drain both outputs together so that no pipe fills up.
  std::size_t fed = 0;
  int stdinFd = in[1];
  // Writing to a child that has already gone then fails with an error instead of killing the test
  // process. The setting holds for the whole process and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  if (options.stdinText.empty() && !options.keepStdinOpen) {
    close(stdinFd);
    stdinFd = -1;
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    // Closed streams leave the poll set, so positions shift from round to round; -1 marks a stream
    // that is not polled this time.
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) { outIndex = count; fds[count++] = {out[0], POLLIN, 0}; }
    if (errOpen) { errIndex = count; fds[count++] = {err[0], POLLIN, 0}; }
    if (stdinFd >= 0 && fed < options.stdinText.size()) { inIndex = count; fds[count++] = {stdinFd, POLLOUT, 0}; }
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[65536];
    auto drain = [&](int index, int fd, std::string& into, bool& open) {
      // Any event leads to a read, including a bare hang-up, where read returns 0 and closes the
      // stream. An interrupted read leaves it open for the next round.
      if (index < 0 || fds[index].revents == 0) return;
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR) open = false;
    };
    drain(outIndex, out[0], run.out, outOpen);
    drain(errIndex, err[0], run.err, errOpen);
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      ssize_t put = write(stdinFd, options.stdinText.data() + fed, options.stdinText.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // When the child no longer reads, the rest is counted as fed, so this pipe is not polled
      // again while the outputs are still drained.
      if (put < 0 && errno != EINTR && errno != EAGAIN) fed = options.stdinText.size();
      if (fed >= options.stdinText.size() && !options.keepStdinOpen) {
        close(stdinFd);
        stdinFd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Still open here mainly for keepStdinOpen, which needs the pipe held until the child has ended.
  if (stdinFd >= 0) close(stdinFd);
  close(out[0]);
  close(err[0]);
  // A death by signal follows the shell's convention: SIGINT is 2, so it reports 130.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
  return run;
}
#endif

std::string MakeScratchFolder(const std::string& label) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    const char* binary = std::getenv("QB_BINARY_DIR");
    base = binary != nullptr ? fs::path(binary) : fs::current_path();
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    fs::path candidate = base / ("qbt-" + label + "-" + std::to_string(random() % 1000000000ULL));
    // create_directories returns true only when it made the folder, so a name already taken leads
    // to another draw and the result is always fresh. An error with no such folder present ends
    // the search with an empty string.
    if (fs::create_directories(candidate, ec)) return Utf8Of(candidate);
    if (ec && !fs::exists(candidate)) return {};
  }
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Failures are dropped, and an empty path, as MakeScratchFolder returns on failure, does
  // nothing.
  if (!path.empty()) fs::remove_all(PathOf(path), ec);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(PathOf(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::ifstream file(PathOf(path), std::ios::binary);
  // If the file cannot be opened, bytes keeps its earlier content.
  if (!file) return false;
  std::ostringstream all;
  all << file.rdbuf();
  bytes = all.str();
  return true;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // A path that cannot be examined counts as absent, since the error is swallowed.
  return fs::exists(PathOf(path), ec);
}
