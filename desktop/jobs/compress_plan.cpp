#include "desktop/jobs/compress_plan.h"

#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/split_pieces.h"

#include <set>
#include <utility>

namespace qbzip {

namespace {

CompressPlan Refused(const wchar_t* translated) {
  CompressPlan plan;
  plan.error = translated;
  return plan;
}

// Names planned in this call count as taken before they exist, so inputs
// with one stem get told apart without asking the disk again. A split run
// also needs every piece name free: the engine refuses to cut beside any
// existing piece of its output.
class TakenNames {
 public:
  TakenNames(const PathTests& tests, bool splitting) : tests_(tests), splitting_(splitting) {}

  bool operator()(const std::wstring& path) const {
    if (planned_.count(ToLowerCopy(path)) != 0) return true;
    if (!tests_.exists) return false;
    if (tests_.exists(path)) return true;
    if (!splitting_) return false;
    return tests_.anySplitPiece ? tests_.anySplitPiece(path) : AnySplitPieceExists(path, tests_.exists);
  }
  void Add(const std::wstring& path) { planned_.insert(ToLowerCopy(path)); }

 private:
  const PathTests& tests_;
  const bool splitting_;
  std::set<std::wstring> planned_;
};

// The settings every new archive's job shares.
CompressJob NewArchiveJob(const CompressRequest& request, const std::wstring& format) {
  CompressJob job;
  job.format = format;
  job.preset = request.preset;
  job.password = request.password;
  if (request.level >= 0) {
    job.hasLevel = true;
    job.level = request.level;
    job.preset.clear();  // a chosen level replaces the preset
  }
  if (format == L"zip") job.zipEnc = request.zipEncryption;
  job.split = request.splitBytes;
  return job;
}

// Neither on a drive ("C:...") nor from a root or share ("\\...", "/...").
bool IsRelativeName(const std::wstring& name) {
  const bool onDrive = name.size() >= 2 && name[1] == L':';
  return !onDrive && name[0] != L'\\' && name[0] != L'/';
}

// The folder an archive of `input` is made in, as ArchiveNameFor puts it.
std::wstring OutputFolderOf(std::wstring input) {
  while (!input.empty() && (input.back() == L'\\' || input.back() == L'/')) input.pop_back();
  return CommonBaseFolder({input});  // the folder part of the one path
}

}  // namespace

CompressPlan BuildCompressJob(const CompressRequest& request, const PathTests& tests) {
  if (request.inputs.empty()) return Refused(Translate(L"압축할 파일을 하나 이상 추가하세요."));
  // In both modes: a password typed for the files being added is meant as
  // much as one for a new archive.
  if (!request.password.empty() && request.password != request.passwordConfirm)
    return Refused(Translate(L"암호와 암호 확인이 다릅니다."));
  const std::wstring format =
      request.createNew ? request.format : AppendFormatOfExtension(LastExtensionOf(request.appendTarget));
  if (!request.password.empty() && format != L"zip") return Refused(Translate(L"암호는 ZIP 에서만 됩니다."));
  // An add reads the old entries and writes every entry with one password:
  // another one would not open them.
  if (!request.createNew && !request.password.empty() && !request.appendPassword.empty() &&
      request.password != request.appendPassword)
    return Refused(Translate(L"입력한 암호가 이 압축 파일의 암호와 다릅니다."));

  CompressPlan plan;
  if (!request.createNew) {
    CompressJob job;
    job.output = request.appendTarget;
    job.inputs = request.inputs;
    job.appendTo = request.appendTarget;
    job.format = format;
    // A typed password encrypts what is added; dropping it would store the
    // files in the clear while the user believes them locked. Without one
    // the archive's known password reads (and keeps) the old entries.
    job.password = request.password.empty() ? request.appendPassword : request.password;
    job.prefix = request.appendPrefix;
    plan.encryptsEveryEntry = !request.password.empty() && request.appendPassword.empty();
    plan.hasSingleArchive = true;
    plan.singleArchive = request.appendTarget;
    plan.singlePassword = job.password;
    plan.jobs.push_back(std::move(job));
    plan.ok = true;
    return plan;
  }

  TakenNames taken(tests, request.splitBytes > 0);
  const PathPredicate takenTest = [&taken](const std::wstring& path) { return taken(path); };
  const PathPredicate isFolder = tests.isFolder ? tests.isFolder : PathPredicate([](const std::wstring&) { return false; });
  std::vector<std::wstring> outputs;
  if (request.onePerItem) {
    for (const std::wstring& input : request.inputs) {
      std::wstring name = ArchiveNameFor({input}, takenTest, isFolder);
      if (name.size() >= 4 && ToLowerCopy(name.substr(name.size() - 4)) == L".zip")
        name = name.substr(0, name.size() - 4) + L"." + ExtensionForFormat(format);
      CompressJob job = NewArchiveJob(request, format);
      job.output = UniqueName(name, takenTest);
      job.inputs = {input};
      taken.Add(job.output);
      outputs.push_back(job.output);
      plan.jobs.push_back(std::move(job));
    }
  } else {
    std::wstring out = TrimSpaces(request.outputPath);
    if (out.empty()) return Refused(Translate(L"저장할 파일 이름이 없습니다."));
    // A relative name typed into the box goes beside the inputs, where the
    // suggested name was, not into whatever folder the process runs in.
    if (IsRelativeName(out)) out = JoinPath(OutputFolderOf(request.inputs.front()), out);
    CompressJob job = NewArchiveJob(request, format);
    job.output = UniqueName(out, takenTest);
    job.inputs = request.inputs;
    taken.Add(job.output);
    outputs.push_back(job.output);
    plan.jobs.push_back(std::move(job));
  }

  if (request.testAfter) {
    plan.testTargets = outputs;
    plan.testPassword = request.password;
  }
  if (request.deleteOriginals) plan.deleteAfter = request.inputs;
  if (outputs.size() == 1) {
    plan.hasSingleArchive = true;
    plan.singleArchive = outputs.front();
    plan.singlePassword = request.password;
  }
  plan.ok = true;
  return plan;
}

// Every copy of a password is wiped when its record goes. A record with a
// destructor of its own is copied where it would have been moved, and each
// copy wipes its own.
CompressJob::~CompressJob() { WipePromptText(password); }

CompressRequest::~CompressRequest() {
  WipePromptText(password);
  WipePromptText(passwordConfirm);
  WipePromptText(appendPassword);
}

CompressPlan::~CompressPlan() {
  WipePromptText(testPassword);
  WipePromptText(singlePassword);
}

std::vector<std::wstring> CompressArgs(const CompressJob& job) {
  const bool appending = !job.appendTo.empty();
  std::vector<std::wstring> args = {L"add", L"--out", job.output};
  if (appending) args.insert(args.end(), {L"--append", job.appendTo});
  // A new archive never replaces what stands under its name, whatever
  // appeared there since it was planned: the engine takes the next free one.
  if (!appending) args.push_back(L"--no-replace");
  if (!job.preset.empty() && !appending) args.insert(args.end(), {L"--preset", job.preset});
  args.insert(args.end(), {L"--format", job.format.empty() ? std::wstring(L"zip") : job.format});
  if (!appending && job.hasLevel) args.insert(args.end(), {L"--level", std::to_wstring(job.level)});
  if (!job.prefix.empty() && appending) args.insert(args.end(), {L"--prefix", job.prefix});
  if (!job.password.empty()) args.insert(args.end(), {L"--password", job.password});
  if (!job.zipEnc.empty() && !job.password.empty() && !appending)
    args.insert(args.end(), {L"--zipenc", job.zipEnc});
  if (job.split > 0 && !appending) args.insert(args.end(), {L"--split", std::to_wstring(job.split)});
  std::vector<std::wstring> inputs;
  inputs.reserve(job.inputs.size());
  for (const std::wstring& input : job.inputs) inputs.push_back(EngineInputPath(input));
  const std::wstring base = EngineBaseFolder(inputs);
  if (!base.empty()) args.insert(args.end(), {L"--base", base});
  args.insert(args.end(), inputs.begin(), inputs.end());
  return args;
}

}  // namespace qbzip
