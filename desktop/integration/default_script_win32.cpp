/*
 * Supplies the default-archiver rules with their real processes. It locates powershell.exe under
 * the system folder and the script beside the program, runs PowerShell hidden with its output on a
 * pipe, or starts it elevated through the shell without reading anything back.
 * SystemDefaultScriptHost ties these functions into one host, and the two functions at the end
 * build a fresh host for each call and leave the order of runs to the rules. Failures to start or
 * to look something up come back as empty text or false.
 */
#include "desktop/integration/default_script.h"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include "catalogue/translator.h"
#include "default_script_digest.h"
#include "desktop/integration/integration_paths.h"
#include "desktop/integration/update_files.h"
#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/child_handle_list.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {
namespace {

constexpr DWORD kReadChunkBytes = 8192;
constexpr DWORD kWaitAfterReadingMs = 5000;
// How often a run that writes nothing is looked at.
constexpr DWORD kQuietPollMs = 15;

// Reads what the pipe holds right now, at most one chunk at a time. False
// once the pipe is at its end (every writer has closed it) or fails.
bool ReadAvailable(HANDLE pipe, std::string& output) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  // Only bytes already reported by the peek are asked for, so ReadFile finds data waiting and does
  // not block. With 20000 bytes waiting and full reads, the chunks are 8192, 8192 and 3616.
  while (available > 0) {
    char chunk[kReadChunkBytes];
    const DWORD want = available < kReadChunkBytes ? available : kReadChunkBytes;
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, want, &got, nullptr) || got == 0) return false;
    output.append(chunk, got);
    // The subtraction is capped because the count is unsigned and would wrap to a huge value if it
    // went below zero.
    available -= got < available ? got : available;
  }
  return true;
}

}  // namespace

std::wstring PowerShellPath() {
  const std::wstring system = SystemFolder();
  return system.empty() ? std::wstring() : system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::wstring SetDefaultScriptPath() {
  const std::wstring folder = DirectoryOf(ProgramPath());
  if (folder.empty()) return {};
  const std::wstring script = folder + L"\\resources\\Quorbit-SetDefaultZip.ps1";
  // A folder of that name counts as no script. The empty path then tells the host that nothing is
  // installed.
  const DWORD attributes = GetFileAttributesW(script.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return script;
}

std::wstring RunPowerShell(const std::wstring& parameters, std::uint32_t timeoutMs) {
  const std::wstring powerShell = PowerShellPath();
  if (powerShell.empty()) return {};
  // Both pipe ends are created inheritable, and the read end loses that right away, as it stays on
  // this side.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return {};
  if (!SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) return {};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = writeEnd.get();
  // Only the write end goes to PowerShell: see child_handle_list.h.
  HandleListAttribute onlyWriteEnd({writeEnd.get()});
  if (onlyWriteEnd.get() == nullptr) return {};
  startup.lpAttributeList = onlyWriteEnd.get();

  // CreateProcessW may write into its command line, so it gets the buffer of a local, modifiable
  // string.
  std::wstring commandLine = QuotedArgument(powerShell) + L" " + parameters;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(powerShell.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &started);
  writeEnd.reset();  // the pipe ends once PowerShell has closed its copy
  if (!ok) return {};
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);

  // Polled rather than blocked on, so that a run that writes nothing and
  // does not end is bounded by the time-out too.
  std::string output;
  const DWORD start = GetTickCount();
  for (;;) {
    const std::size_t before = output.size();
    if (!ReadAvailable(readEnd.get(), output)) break;
    // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // reading of 0x10 give 32 ms.
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(process.get(), 1);
      // One last read collects what was written before the end was forced, so a timed-out run
      // still returns its partial output.
      ReadAvailable(readEnd.get(), output);
      break;
    }
    // Only a round that brought no bytes waits; after fresh output the pipe is looked at again at
    // once.
    if (output.size() == before) WaitForSingleObject(process.get(), kQuietPollMs);
  }
  WaitForSingleObject(process.get(), kWaitAfterReadingMs);
  // Decoding waits until all bytes are together, so a UTF-8 character split between two chunks
  // stays whole.
  return FromUtf8(output);
}

std::wstring CurrentUserSid() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  // The SID lies in this buffer behind the TOKEN_USER that points to it, so the buffer must live
  // until the conversion is done. A SID takes at most 68 bytes, which leaves ample room in 256.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD length = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &length)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
  UniqueLocalMemory owned(text);
  return text;
}

namespace {

bool StartElevatedPowerShell(const std::wstring& parameters) {
  const std::wstring powerShell = PowerShellPath();
  if (powerShell.empty()) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The flag makes the shell hand back a process handle, which this function then has to close.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  // This verb asks Windows for elevation; when the user declines the prompt, the call fails and
  // the result is false.
  info.lpVerb = L"runas";
  info.lpFile = powerShell.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return false;
  UniqueHandle process(info.hProcess);  // not waited for
  return true;
}

// Far more than the script, far less than memory: it has to fit on a
// command line anyway.
constexpr std::size_t kScriptReadLimit = 65536;

void ShowScriptRefused() {
  ShowMessageBox(nullptr,
                 Translate(L"기본 프로그램 설정 스크립트가 이 판과 함께 설치된 것과 달라서 관리자 권한으로 실행하지 않았습니다. 프로그램을 다시 설치해 주십시오."),
                 L"Quorbit Zip", MB_ICONWARNING | MB_OK | MB_SETFOREGROUND);
}

}  // namespace

DefaultScriptHost SystemDefaultScriptHost() {
  DefaultScriptHost host;
  host.scriptPath = SetDefaultScriptPath();
  host.programPath = ProgramPath();
  host.runPowerShell = RunPowerShell;
  host.startElevated = StartElevatedPowerShell;
  // The path is captured by copy, so the reader does not depend on the local host object that is
  // returned below.
  host.readScript = [path = host.scriptPath](std::string& bytes) {
    return !path.empty() && ReadSmallFile(path, bytes, kScriptReadLimit);
  };
  host.shippedSha256 = QB_SHIPPED_SCRIPT_SHA256;
  host.refuseScript = ShowScriptRefused;
  host.currentUserSid = CurrentUserSid;
  host.pause = [](std::uint32_t ms) { Sleep(ms); };
  return host;
}

std::vector<std::wstring> VerifyDefaultScript(const std::vector<std::wstring>& extensions) {
  return VerifyDefaultScriptWith(SystemDefaultScriptHost(), extensions);
}

DefaultScriptOutcome RunDefaultAppScript(const std::vector<std::wstring>& held, bool elevate, bool allowPicker) {
  return RunDefaultAppScriptWith(SystemDefaultScriptHost(), held, elevate, allowPicker);
}

}  // namespace qbzip
