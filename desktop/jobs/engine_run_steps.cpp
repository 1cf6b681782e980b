#include "desktop/jobs/engine_run_steps.h"

#include "command_words/command_words.h"
#include "catalogue/translator.h"
#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/extract_journal.h"
#include "desktop/jobs/utf8.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qbzip {
namespace {

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

std::filesystem::path FsPath(const std::wstring& path) {
#ifdef _WIN32
  return std::filesystem::path(path);
#else
  return std::filesystem::path(Utf16ToUtf8(path.c_str()));
#endif
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

EngineCommand::~EngineCommand() { WipeSecret(passwordLine); }

void WipeSecret(std::string& secret) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* bytes = secret.data();
  for (std::size_t k = 0; k < secret.size(); ++k) bytes[k] = '\0';
  secret.clear();
}

void PrepareEngineCommand(const std::vector<std::wstring>& args, EngineCommand& command) {
  command.args.clear();
  WipeSecret(command.passwordLine);
  command.refusal.clear();
  bool moved = false;
  // args[0] is the subcommand. After it the engine takes an option's value
  // by position, whatever it looks like, so only a "--password" in option
  // position is a password: an entry or folder of that name is a value.
  for (std::size_t k = 0; k < args.size(); ++k) {
    const bool valued = k > 0 && k + 1 < args.size() && TakesOptionValue(args[k]);
    if (!valued) {
      command.args.push_back(args[k]);
      continue;
    }
    if (args[k] != L"--password") {
      command.args.push_back(args[k]);
      command.args.push_back(args[++k]);
      continue;
    }
    // The engine takes one line from standard input, and a value left on
    // the command line is readable by every process of the user.
    const std::wstring& value = args[k + 1];
    if (moved || HasLineBreak(value)) {
      command.args.clear();
      WipeSecret(command.passwordLine);
      command.refusal = moved ? TranslateUtf8("암호가 두 번 주어져 작업을 시작하지 않았습니다.")
                              : TranslateUtf8("암호에 줄바꿈이 있어 작업을 시작하지 않았습니다.");
      return;
    }
    command.args.push_back(L"--password-stdin");
    std::string utf8 = Utf16ToUtf8(value.c_str());
    command.passwordLine.reserve(utf8.size() + 1);  // appending must not leave a copy in a freed buffer
    command.passwordLine = utf8;
    command.passwordLine += '\n';
    WipeSecret(utf8);
    moved = true;
    ++k;
  }
}

std::wstring EngineCommandLine(const std::wstring& enginePath, const std::vector<std::wstring>& args) {
  std::wstring line = QuoteArg(enginePath);
  for (const std::wstring& arg : args) {
    line += L' ';
    line += QuoteArg(arg);
  }
  return line;
}

void PumpEventLines(std::string& buffer, EngineResult& result, const EngineEventSink& onEvent) {
  ArcEvent event;  // one record for the whole pass: a listing is many thousand lines
  std::size_t start = 0;
  for (;;) {
    const void* found = std::memchr(buffer.data() + start, '\n', buffer.size() - start);
    if (found == nullptr) break;
    std::size_t end = static_cast<const char*>(found) - buffer.data();
    std::string_view line(buffer.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() != '{') continue;
    ParseArcEventInto(line, event);
    if (event.op == "error") {
      result.errorRead = true;
      if (!event.msg.empty()) result.error = event.msg;
    }
    if (event.op == "done" && line.find("\"ok\":true") != std::string_view::npos) {
      result.doneRead = true;
      JsonStringField(line, "out", result.written);
    }
    constexpr std::string_view kJournal = "extract journal=";
    constexpr std::string_view kTemporary = "write temporary=";
    constexpr std::string_view kBackup = "replace backup=";
    if (event.op == "info" && event.msg.rfind(kJournal, 0) == 0) result.extractJournal = event.msg.substr(kJournal.size());
    if (event.op == "info" && event.msg.rfind(kTemporary, 0) == 0) result.temporary = event.msg.substr(kTemporary.size());
    if (event.op == "info" && event.msg.rfind(kBackup, 0) == 0) result.backup = event.msg.substr(kBackup.size());
    if (onEvent) onEvent(event);
  }
  buffer.erase(0, start);
}

std::vector<std::string> WarningLines(std::string_view errorOutput) {
  std::vector<std::string> warnings;
  std::size_t start = 0;
  while (start <= errorOutput.size()) {
    std::size_t end = errorOutput.find('\n', start);
    if (end == std::string_view::npos) end = errorOutput.size();
    std::string_view piece = errorOutput.substr(start, end - start);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (piece.size() > 5 && piece.find("[warn]") != std::string_view::npos) {
      while (!piece.empty() && IsBlank(piece.front())) piece.remove_prefix(1);
      warnings.emplace_back(piece);
    }
    start = end + 1;
  }
  return warnings;
}

bool NeedsDoneLine(const std::vector<std::wstring>& args) { return args.empty() || args[0] != L"encprobe"; }

void FinishEngineResult(EngineResult& result, bool cancelled, bool doneRequired, std::string_view errorOutput) {
  // Under Wine a killed engine exits 0, and a crash or a termination gives
  // any code: only the engine's own done line says the work is complete.
  if (result.exitCode == 0 && !cancelled && (result.doneRead || !doneRequired)) {
    result.ok = true;
    return;
  }
  result.ok = false;
  if (!result.error.empty()) return;
  if (cancelled) {
    result.error = TranslateUtf8("취소했습니다");
    return;
  }
  if (result.exitCode == 0) {
    result.error = TranslateUtf8("엔진이 작업을 끝내지 못하고 멈췄습니다.");
    return;
  }
  std::string_view text = errorOutput;
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (!text.empty()) {
    result.error.assign(text.data(), text.size());
    return;
  }
  const std::uint32_t code = static_cast<std::uint32_t>(result.exitCode);
  if (code >= 0xC0000000u) {
    // A Windows exception code (0xC0000005 is an access violation): a crash,
    // or a termination that chose such a code. Known only by its hex form.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    result.error = FormatTranslatedUtf8("엔진이 예기치 않게 멈췄습니다(코드 %s).", hex);
    return;
  }
  result.error = FormatTranslatedUtf8("종료코드 %s", std::to_string(code).c_str());
}

namespace {

// The value of `option` as the engine reads it: by position, the last one
// given.
std::wstring OptionValue(const std::vector<std::wstring>& args, const wchar_t* option) {
  std::wstring value;
  for (std::size_t k = 1; k + 1 < args.size(); ++k) {
    if (!TakesOptionValue(args[k])) continue;
    if (args[k] == option) value = args[k + 1];
    ++k;
  }
  return value;
}

}  // namespace

std::wstring FailedRunTarget(const std::vector<std::wstring>& args) {
  if (args.empty()) return {};
  const wchar_t* option = nullptr;
  if (args[0] == L"add") option = L"--out";
  if (args[0] == L"delete" || args[0] == L"rename") option = L"--in";
  if (option == nullptr) return {};
  return OptionValue(args, option);
}

RunUndoPlan PlanRunUndo(const std::vector<std::wstring>& args) {
  RunUndoPlan plan;
  plan.target = FailedRunTarget(args);
  if (args.empty() || args[0] != L"extract") return plan;
  plan.extractDest = OptionValue(args, L"--dest");
  // The destination and the folders above it that are not there yet: the
  // engine makes them, and only they may go again.
  std::wstring folder = plan.extractDest;
  while (!folder.empty() && !SystemPathExists(folder)) {
    plan.madeFolders.push_back(folder);
    const std::size_t cut = folder.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0) break;
    folder.resize(cut);
    if (!folder.empty() && folder.back() == L':') break;  // a drive
  }
  return plan;
}

void UndoUnfinishedRun(const RunUndoPlan& plan, EngineResult& result) {
  // An extraction whose engine wrote its done line is complete, whatever
  // ended the engine after it: only its finished journal may be left.
  if (!plan.extractDest.empty() && result.doneRead && !result.errorRead) {
    RemoveFinishedJournal(plan.extractDest, result.extractJournal, result.processId);
    if (!result.ok) {
      result.ok = true;
      result.error.clear();
    }
    return;
  }
  if (result.ok) return;
  UndoFailedRun(plan.target, result);
  // After an error line the engine has taken its writes back itself; its
  // journal, if one were left, is not to be trusted to say more.
  if (plan.extractDest.empty() || result.errorRead) return;
  ExtractPlayback playback =
      UndoUnfinishedExtract(plan.extractDest, result.extractJournal, result.processId, plan.madeFolders);
  result.keptBackups = std::move(playback.keptBackups);
  if (playback.finished) {
    // Ended between its last entry and its done line: the work is complete.
    result.ok = true;
    result.error.clear();
  }
}

namespace {

// The announced path when it ends in the engine's own name of that kind for
// process `processId` ("<marker><pid>", or "-<n>" behind it with n from 2
// on where `numbered`); empty otherwise.
std::filesystem::path OwnAnnouncedName(const std::string& announced, const char* marker, std::uint32_t processId,
                                       bool numbered, std::size_t& suffixSize) {
  const std::string own = marker + std::to_string(processId);
  const std::size_t at = announced.rfind(own);
  if (processId == 0 || at == std::string::npos || at == 0) return {};
  const std::string rest = announced.substr(at + own.size());
  if (!rest.empty()) {
    if (!numbered || rest.size() < 2 || rest.size() > 6 || rest[0] != '-' || rest[1] == '0' || rest == "-1") return {};
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return {};
    }
  }
  suffixSize = announced.size() - at;
  return FsPath(FromUtf8(announced));
}

}  // namespace

void UndoFailedRun(const std::wstring& target, const EngineResult& result) {
  if (target.empty()) return;
  std::error_code error;
  std::size_t suffix = 0;
  const std::filesystem::path backup = OwnAnnouncedName(result.backup, ".qb-bak-", result.processId, false, suffix);
  if (!backup.empty() && !result.errorRead && std::filesystem::exists(std::filesystem::symlink_status(backup, error))) {
    // Moved back only when the archive is known to be missing: one that
    // merely cannot be examined may hold the new archive.
    const std::filesystem::path archive = FsPath(FromUtf8(result.backup.substr(0, result.backup.size() - suffix)));
    const std::filesystem::file_status archiveStatus = std::filesystem::symlink_status(archive, error);
    if (archiveStatus.type() == std::filesystem::file_type::not_found) {
      std::filesystem::rename(backup, archive, error);
    } else if (std::filesystem::exists(archiveStatus)) {
      std::filesystem::remove(backup, error);
    }
  }
  const std::filesystem::path temporary = OwnAnnouncedName(result.temporary, ".qb-tmp-", result.processId, true, suffix);
  if (!temporary.empty()) std::filesystem::remove(temporary, error);
}

}  // namespace qbzip
