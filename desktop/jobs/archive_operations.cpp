/*
 * Builds the engine's argument lists for listing, renaming and deleting, runs the engine with them
 * and turns what comes back into entries, warnings and texts. The two listings collect entries
 * from events while the engine runs; rename and delete go through RunRewrite, where an empty text
 * means success. A password travels as a neighbouring option and value, which must stay intact
 * until the run has ended and is then wiped by WipePasswordArguments, called directly or from the
 * destructor of DeleteRun. NeedsPassword reads an engine error text and tells whether asking for a
 * password could help.
 */
#include "desktop/jobs/archive_operations.h"

#include "command_words/command_words.h"
#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {
namespace {

// Lower case, as NeedsPassword compares them.
const wchar_t* const kPasswordKeywords[] = {L"pass", L"passphrase", L"encrypt", L"crypt", L"암호", L"비밀"};

// The native readers' texts for an encrypted entry they do not decode.
const wchar_t* const kUnsupportedEncryptionTexts[] = {
    TextKey(L"alz: 암호가 걸린 항목입니다(아직 지원하지 않습니다): %s"),
    TextKey(L"egg: 암호가 걸린 항목입니다(아직 지원하지 않습니다): %s"),
};

// An empty password adds neither option nor value, so the engine never sees "--password" without
// something after it.
void AppendPassword(std::vector<std::wstring>& args, const std::wstring& password) {
  if (password.empty()) return;
  args.push_back(L"--password");
  args.push_back(password);
}

std::vector<std::wstring> ListArguments(const std::wstring& archive, const std::wstring& password) {
  std::vector<std::wstring> args = {L"list", L"--in", archive};
  AppendPassword(args, password);
  return args;
}

// Runs a rewrite (rename, delete) and turns its result into the caller's text.
std::wstring RunRewrite(const std::vector<std::wstring>& args, const std::string& input, std::wstring* warnings,
                        const RewriteWatch& watch) {
  EngineResult result = RunEngineWithInput(LocateEngine(), args, input, watch.onEvent, watch.shouldCancel);
  // Before the success test, so that a failed run hands over its warnings too.
  AppendWarningLines(warnings, result.warnings);
  if (result.ok) return {};
  // Callers take an empty text for success, so a failure without a text of its own must still get
  // one.
  if (result.error.empty()) return Translate(L"알 수 없는 오류");
  return FromUtf8(result.error);
}

}  // namespace

// Starts at 1 because the verb stands at 0, and stops while a value can still follow. In "rename
// --in a.zip --from --password --to x", with --in and --from taking values, k visits 1, 3 and 5;
// the "--password" at 4 is a name and stays.
void WipePasswordArguments(std::vector<std::wstring>& args) {
  // By position, as the engine reads them: a "--password" that is the value
  // of another option is a name.
  for (std::size_t k = 1; k + 1 < args.size(); ++k) {
    if (!TakesOptionValue(args[k])) continue;
    if (args[k] == L"--password") WipePromptText(args[k + 1]);
    ++k;
  }
}

DeleteRun::~DeleteRun() { WipePasswordArguments(args); }

void AppendWarningLines(std::wstring* warnings, const std::vector<std::string>& lines) {
  if (warnings == nullptr) return;
  for (const std::string& line : lines) {
    if (!warnings->empty()) *warnings += L" \u00b7 ";
    *warnings += FromUtf8(line);
  }
}

EngineResult ListArchive(const std::wstring& archive, const std::wstring& password, std::vector<std::wstring>& entries,
                         const EngineCancelTest& shouldCancel) {
  // A failed or cancelled run can leave the names received so far in `entries`, so the result has
  // to be looked at before the list is used.
  entries.clear();
  std::vector<std::wstring> args = ListArguments(archive, password);
  EngineResult result = RunEngine(
      LocateEngine(), args,
      [&entries](const ArcEvent& event) {
        if (event.op == "entry") entries.push_back(FromUtf8(event.name));
      },
      shouldCancel);
  // After the run, which still needs the value. This wipes the copy in the list; the caller's own
  // string is const here and stays.
  WipePasswordArguments(args);
  return result;
}

EngineResult ListArchiveEntries(const std::wstring& archive, const std::wstring& password,
                                std::vector<ListedEntry>& entries, const EngineCancelTest& shouldCancel,
                                const ListedEntrySink& onEntry) {
  entries.clear();
  std::vector<std::wstring> args = ListArguments(archive, password);
  EngineResult result = RunEngine(
      LocateEngine(), args,
      [&entries, &onEntry](const ArcEvent& event) {
        if (event.op != "entry") return;
        entries.push_back(ListedEntry{FromUtf8(event.name), event.size, event.csize, event.mtime});
        // The reference holds until the next entry is appended, which may move the vector's
        // storage; a sink that needs the entry later must copy it.
        if (onEntry) onEntry(entries.back(), entries.size() - 1);
      },
      shouldCancel);
  WipePasswordArguments(args);
  return result;
}

bool NeedsPassword(const std::wstring& text) {
  // The ALZ and EGG readers refuse encrypted entries outright: their text
  // speaks of encryption, but no password can help. The engine speaks the
  // process's language, so their translated texts are what comes back.
  for (const wchar_t* key : kUnsupportedEncryptionTexts) {
    const std::wstring translated = TranslateStatic(key);
    // The text up to the entry name is the fixed part to compare. Without a "%s" the whole
    // translation is used; an empty lead would match any text, hence the test below.
    const std::wstring lead = translated.substr(0, translated.find(L"%s"));
    if (!lead.empty() && text.compare(0, lead.size(), lead) == 0) return false;
  }
  // Reached after the refusals above, whose Korean texts contain a keyword themselves and would
  // otherwise answer true.
  const std::wstring lower = ToLowerCopy(text);
  for (const wchar_t* keyword : kPasswordKeywords)
    if (lower.find(keyword) != std::wstring::npos) return true;
  return false;
}

std::wstring DisplayNameOf(const std::wstring& path) {
  std::wstring trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  const std::size_t cut = trimmed.find_last_of(L"\\/");
  return cut == std::wstring::npos ? trimmed : trimmed.substr(cut + 1);
}

std::wstring RenameEntry(const std::wstring& archive, const std::wstring& password, const std::wstring& from,
                         const std::wstring& to, std::wstring* warnings, const RewriteWatch& watch) {
  std::vector<std::wstring> args = {L"rename", L"--in", archive, L"--from", from, L"--to", to};
  AppendPassword(args, password);
  std::wstring text = RunRewrite(args, {}, warnings, watch);
  WipePasswordArguments(args);
  return text;
}

DeleteRun DeleteArguments(const std::wstring& archive, const std::wstring& password,
                          const std::vector<std::wstring>& entries) {
  DeleteRun run;
  run.args = {L"delete", L"--in", archive};
  AppendPassword(run.args, password);
  // After the password: the engine reads its line first, then the names.
  run.args.push_back(L"--only-stdin");
  for (const std::wstring& entry : entries) {
    run.input += ToUtf8(entry);
    run.input.push_back('\0');
  }
  return run;
}

DeleteOutcome DeleteEntries(const std::wstring& archive, const std::wstring& password,
                            const std::vector<std::wstring>& entries, std::wstring* warnings,
                            const RewriteWatch& watch) {
  DeleteOutcome outcome;
  if (entries.empty()) {
    outcome.error = Translate(L"지울 항목이 없습니다.");
    return outcome;
  }
  // Lives until the function returns, so its destructor wipes the password after RunRewrite is
  // done with the arguments.
  const DeleteRun run = DeleteArguments(archive, password, entries);
  outcome.error = RunRewrite(run.args, run.input, warnings, watch);
  // Counts the entries asked for; a folder counts as one, whatever lies below it.
  if (outcome.error.empty()) outcome.deleted = entries.size();
  return outcome;
}

}  // namespace qbzip
