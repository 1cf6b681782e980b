// Compress planning and the engine argument vectors, over a pretend disk.
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/compress_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using qbzip::CompressArgs;
using qbzip::CompressJob;
using qbzip::CompressPlan;
using qbzip::CompressRequest;

namespace {

using Paths = std::vector<std::wstring>;

// What exists on the pretend disk, and which of it are folders.
struct PretendDisk {
  // Names are matched in their exact spelling, case included, so a test must list a path the way
  // planning will ask for it.
  std::set<std::wstring> files;
  std::set<std::wstring> folders;

  // Both predicates hold a pointer to this disk: it must outlive the returned tests, and paths
  // added to the sets afterwards are still seen. No search for split pieces is supplied here.
  qbzip::PathTests Tests() const {
    // A folder also counts as existing, so listing a path in folders alone answers both questions.
    return {[this](const std::wstring& p) { return files.count(p) != 0 || folders.count(p) != 0; },
            [this](const std::wstring& p) { return folders.count(p) != 0; }};
  }
};

// Fields not set here keep the defaults of CompressRequest, and tests build on that: a request
// whose level is left alone is planned with the preset "normal".
CompressRequest NewRequest(Paths inputs, std::wstring format, bool onePerItem) {
  CompressRequest request;
  request.inputs = std::move(inputs);
  request.format = std::move(format);
  request.onePerItem = onePerItem;
  return request;
}

// Keeps the order of the jobs, so comparing the result also checks which input got which name.
Paths OutputsOf(const CompressPlan& plan) {
  Paths outputs;
  for (const CompressJob& job : plan.jobs) outputs.push_back(job.output);
  return outputs;
}

// An empty result stands for no append format. The text after the last dot of the last path part
// decides, whatever its case: a.tar.zst gives tzst through zst, a.tar.gz gives nothing because gz
// is what counts, and the dot in C:\v1.2\file belongs to a folder.
TEST(CompressFormats, AppendFormatByLastExtension) {
  const struct {
    const wchar_t* path;
    const wchar_t* format;
  } cases[] = {
      {L"C:\\x\\Data.ZIP", L"zip"}, {L"a.7z", L"7z"},      {L"a.tar", L"tar"},    {L"a.tar.zst", L"tzst"},
      {L"a.zst", L"tzst"},          {L"a.TZST", L"tzst"},  {L"a.tgz", L""},       {L"a.rar", L""},
      {L"a.tar.gz", L""},           {L"noextension", L""}, {L"C:\\v1.2\\file", L""}, {L"trailing.", L""},
      {L"C:\\a.zip\\inner", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::AppendFormatOf(c.path), c.format) << c.path;
}

// A two-part ending such as .tar.gz goes as a whole, and an ordinary one such as .jpg goes too. A
// dot with nothing behind it is no extension, so "name." keeps it and becomes "name..zip". Blanks
// around a name are trimmed, but a name of blanks alone comes back unchanged.
TEST(CompressFormats, ExtensionReplacedWhenTheFormatChanges) {
  const struct {
    const wchar_t* name;
    const wchar_t* code;
    const wchar_t* expected;
  } cases[] = {
      {L"backup.tar.gz", L"zip", L"backup.zip"},
      {L"photo.jpg", L"tgz", L"photo.tar.gz"},
      {L"C:\\a.b\\report", L"7z", L"C:\\a.b\\report.7z"},
      {L"backup.zip", L"tgz", L"backup.tar.gz"},
      {L"x.TAR.XZ", L"tzst", L"x.tar.zst"},
      {L"x.tar", L"cpio", L"x.cpio"},  // a plain .tar is an extension of its own
      {L"name.", L"zip", L"name..zip"},
      {L"  spaced.zip\u3000", L"iso", L"spaced.iso"},
      {L"C:\\w\\", L"zip", L"C:\\w\\.zip"},
      {L"   ", L"zip", L"   "},
      {L"", L"zip", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::ReplaceArchiveExtension(c.name, c.code), c.expected) << c.name;
  // Format code and file extension differ for the compressed tars, so tgz must be written as
  // tar.gz, while zip, gz and cpio serve as both.
  const std::vector<std::pair<std::wstring, std::wstring>> extensions = {
      {L"tzst", L"tar.zst"}, {L"tgz", L"tar.gz"}, {L"txz", L"tar.xz"}, {L"tbz2", L"tar.bz2"},
      {L"tlz4", L"tar.lz4"}, {L"zip", L"zip"},    {L"gz", L"gz"},      {L"cpio", L"cpio"}};
  for (const auto& [code, extension] : extensions) EXPECT_EQ(qbzip::ExtensionForFormat(code), extension) << code;
}

TEST(CompressFormats, TrimSpacesKnowsUnicodeBlanksButNotZeroWidthOnes) {
  for (wchar_t blank : {L'\t', L'\r', L'\n', L' ', L'\u00A0', L'\u1680', L'\u2000', L'\u200A', L'\u2028',
                        L'\u2029', L'\u202F', L'\u205F', L'\u3000', L'\uFEFF'})
    EXPECT_TRUE(qbzip::IsSpaceChar(blank)) << static_cast<int>(blank);
  // U+200B comes right after the tested end of the range U+2000 to U+200A, and U+2030 follows
  // shortly after U+2029, so a range check with its upper bound set too high fails here.
  for (wchar_t other : {L'\u200B', L'\u0085', L'a', L'\u0008', L'\u2030'})
    EXPECT_FALSE(qbzip::IsSpaceChar(other)) << static_cast<int>(other);
  // Only the two ends are trimmed; the blank between a and b stays.
  EXPECT_EQ(qbzip::TrimSpaces(L"\uFEFF \t a b \u3000\n"), L"a b");
  EXPECT_EQ(qbzip::TrimSpaces(L" \u00A0 "), L"");
  EXPECT_EQ(qbzip::TrimSpaces(L"\u200Bx"), L"\u200Bx");
}

// Several requests break more than one rule, and the error shows which check came first. Many are
// copies of an earlier request, so a change to one also changes those made from it.
TEST(CompressPlan, RefusalsInTheirOrder) {
  CompressRequest none = NewRequest({}, L"zip", false);
  none.password = L"x";  // the missing inputs are told first
  CompressRequest mismatch = NewRequest({L"C:\\w\\a.txt"}, L"zip", false);
  mismatch.outputPath = L"C:\\w\\a.zip";
  mismatch.password = L"x";
  mismatch.passwordConfirm = L"y";
  // The confirmation is a prefix of the password, "x" against "xy", which a comparison over the
  // shorter length would accept.
  CompressRequest shorter = mismatch;
  shorter.password = L"xy";
  shorter.passwordConfirm = L"x";
  // The confirmation is made equal to the password again, "x" and "x", which leaves the format as
  // the only ground for refusal.
  CompressRequest sevenZip = mismatch;
  sevenZip.format = L"7z";
  sevenZip.passwordConfirm = L"x";
  CompressRequest blankName = NewRequest({L"C:\\w\\a.txt"}, L"zip", false);
  // A space, a tab and U+3000 are all blanks to IsSpaceChar, so nothing is left of this name once
  // it is trimmed.
  blankName.outputPath = L" \t\u3000";
  CompressRequest addingToTgz = NewRequest({L"C:\\w\\a.txt"}, L"zip", false);
  addingToTgz.createNew = false;
  // The request itself still says zip, so a check of that field would let the password through.
  addingToTgz.appendTarget = L"C:\\w\\old.tgz";
  addingToTgz.password = addingToTgz.passwordConfirm = L"p";  // checked for the target's format
  CompressRequest addingMismatch = addingToTgz;
  addingMismatch.appendTarget = L"C:\\w\\old.zip";
  addingMismatch.passwordConfirm = L"q";

  const struct {
    const char* what;
    CompressRequest request;
    std::wstring error;
  } cases[] = {
      {"no inputs", none, L"압축할 파일을 하나 이상 추가하세요."},
      {"mismatch", mismatch, L"암호와 암호 확인이 다릅니다."},
      {"confirmation shorter", shorter, L"암호와 암호 확인이 다릅니다."},
      {"password for 7z", sevenZip, L"암호는 ZIP 에서만 됩니다."},
      {"blank name", blankName, L"저장할 파일 이름이 없습니다."},
      {"password adding to tgz", addingToTgz, L"암호는 ZIP 에서만 됩니다."},
      {"mismatch adding", addingMismatch, L"암호와 암호 확인이 다릅니다."},
  };
  // Stays empty, because each refusal here follows from the request alone.
  PretendDisk disk;
  for (const auto& c : cases) {
    const CompressPlan plan = qbzip::BuildCompressJob(c.request, disk.Tests());
    EXPECT_FALSE(plan.ok) << c.what;
    EXPECT_EQ(plan.error, c.error) << c.what;
    EXPECT_TRUE(plan.jobs.empty()) << c.what;
  }
  // An empty password is never compared with its confirmation.
  CompressRequest emptyPassword = blankName;
  // The blank name was the only fault of the copied request, so with a name given the plan must
  // pass although the confirmation holds text.
  emptyPassword.outputPath = L"C:\\w\\a.zip";
  emptyPassword.passwordConfirm = L"typed only here";
  EXPECT_TRUE(qbzip::BuildCompressJob(emptyPassword, disk.Tests()).ok);
}

// A name is free when neither the disk nor an earlier job of the same plan has it, and the number
// goes before the extension. Report.txt takes Report.zip; REPORT.doc meets it ignoring case and
// becomes REPORT (2).zip; report finds both names taken and becomes report (3).zip.
TEST(CompressPlan, OnePerItemNamesAreFreeOnDiskAndAmongThemselvesIgnoringCase) {
  PretendDisk disk;
  // The first file is an input and also the very name its tgz archive would get, so the original
  // would be overwritten if inputs were not checked on disk. The number goes before both parts of
  // the ending: a (2).tar.gz.
  disk.files = {L"C:\\w\\a.tar.gz", L"C:\\w\\x.7z"};
  // The first path must be known as a folder, or .photos would be dropped like a file's extension.
  // A drive root has no last part to name an archive after, hence archive.zip.
  disk.folders = {L"C:\\w\\my.photos", L"C:\\"};
  const struct {
    const char* what;
    Paths inputs;
    std::wstring format;
    Paths outputs;
  } cases[] = {
      {"same stem, nothing on disk", {L"C:\\o\\report.docx", L"C:\\o\\report.xlsx"}, L"7z",
       {L"C:\\o\\report.7z", L"C:\\o\\report (2).7z"}},
      {"stems differing in case", {L"C:\\o\\Report.txt", L"C:\\o\\REPORT.doc", L"C:\\o\\report"}, L"zip",
       {L"C:\\o\\Report.zip", L"C:\\o\\REPORT (2).zip", L"C:\\o\\report (3).zip"}},
      {"the input itself exists", {L"C:\\w\\a.tar.gz"}, L"tgz", {L"C:\\w\\a (2).tar.gz"}},
      {"an existing archive of that name", {L"C:\\w\\x.txt"}, L"7z", {L"C:\\w\\x (2).7z"}},
      {"a folder keeps its dots", {L"C:\\w\\my.photos"}, L"tzst", {L"C:\\w\\my.photos.tar.zst"}},
      {"a drive root", {L"C:\\"}, L"zip", {L"C:\\archive.zip"}},
  };
  for (const auto& c : cases) {
    const CompressPlan plan = qbzip::BuildCompressJob(NewRequest(c.inputs, c.format, true), disk.Tests());
    ASSERT_TRUE(plan.ok) << c.what;
    EXPECT_EQ(OutputsOf(plan), c.outputs) << c.what;
    // Job k packs input k and nothing else.
    for (std::size_t k = 0; k < plan.jobs.size(); ++k) EXPECT_EQ(plan.jobs[k].inputs, Paths{c.inputs[k]}) << c.what;
    // The flag follows the number of archives, not the mode: one input planned one per item still
    // counts as a single archive.
    EXPECT_EQ(plan.hasSingleArchive, c.outputs.size() == 1) << c.what;
  }
}

TEST(CompressPlan, SingleArchiveTakesTheTrimmedNameOrItsNextFreeVariant) {
  PretendDisk disk;
  // With the plain name and (2) both taken, the search has to go on to (3) instead of stopping
  // after one try.
  disk.files = {L"C:\\w\\Pics.zip", L"C:\\w\\Pics (2).zip"};
  CompressRequest request = NewRequest({L"C:\\w\\a.jpg", L"C:\\w\\b.jpg"}, L"zip", false);
  // The blanks must go before the disk is asked: with them the name would match nothing in the set
  // and look free.
  request.outputPath = L"  C:\\w\\Pics.zip ";
  const CompressPlan plan = qbzip::BuildCompressJob(request, disk.Tests());
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.jobs.size(), 1u);
  EXPECT_EQ(plan.jobs[0].output, L"C:\\w\\Pics (3).zip");
  EXPECT_EQ(plan.jobs[0].inputs, request.inputs);
  EXPECT_TRUE(plan.hasSingleArchive);
  // Reports the name finally chosen, not the one typed, so whoever opens the result finds the
  // right file.
  EXPECT_EQ(plan.singleArchive, L"C:\\w\\Pics (3).zip");

  // A relative name goes beside the first input, not into the working folder.
  const struct {
    // Only names without a drive or a leading separator move to C:\w, and sub\x.zip is one of
    // them. Windows reads D:x.zip and \x.zip against a current folder or drive, and they stay as
    // typed. The typed extension stays too: backup.7z is kept although the format is zip.
    const wchar_t* typed;
    const wchar_t* output;
  } names[] = {
      {L" backup.7z ", L"C:\\w\\backup.7z"},
      {L"Pics.zip", L"C:\\w\\Pics (3).zip"},
      {L"sub\\x.zip", L"C:\\w\\sub\\x.zip"},
      {L"D:x.zip", L"D:x.zip"},
      {L"\\x.zip", L"\\x.zip"},
  };
  for (const auto& n : names) {
    request.outputPath = n.typed;
    // A refused plan has no jobs; at(0) then throws and fails the test, where an index would read
    // past the end.
    EXPECT_EQ(qbzip::BuildCompressJob(request, disk.Tests()).jobs.at(0).output, n.output) << n.typed;
  }
}

TEST(CompressPlan, ASplitRunNeedsEveryPieceNameFree) {
  PretendDisk disk;
  // Pieces carry the archive's name plus three digits, up to 999. For b.txt, b.zip is blocked by
  // its piece 001 and b (2).zip exists itself, which leaves b (3).zip. The ending .1000 lies
  // outside the range and blocks nothing.
  disk.files = {L"C:\\w\\a.zip.007", L"C:\\w\\b.zip.001", L"C:\\w\\b (2).zip", L"C:\\w\\c.zip.1000",
                L"C:\\w\\d.7z.999"};
  const struct {
    const char* what;
    // Must end in a dot and three letters: the loop cuts four characters off to build the typed
    // name, so C:\w\a.txt becomes C:\w\a and then C:\w\a.zip.
    std::wstring input;
    std::wstring format;
    // Zero means no split, and a.zip is then free in spite of a.zip.007.
    std::int64_t split;
    std::wstring output;
  } cases[] = {
      {"a piece in the middle of the range", L"C:\\w\\a.txt", L"zip", 1048576, L"C:\\w\\a (2).zip"},
      {"the numbered name taken too", L"C:\\w\\b.txt", L"zip", 1048576, L"C:\\w\\b (3).zip"},
      {"a name past the range", L"C:\\w\\c.txt", L"zip", 1048576, L"C:\\w\\c.zip"},
      {"the last piece of another format", L"C:\\w\\d.txt", L"7z", 1048576, L"C:\\w\\d (2).7z"},
      {"pieces do not matter without a split", L"C:\\w\\a.txt", L"zip", 0, L"C:\\w\\a.zip"},
  };
  for (const auto& c : cases) {
    // The name comes from the input in one mode and from outputPath in the other, and both must
    // step around the pieces alike.
    for (const bool onePerItem : {true, false}) {
      CompressRequest request = NewRequest({c.input}, c.format, onePerItem);
      request.splitBytes = c.split;
      // The dialog's name box holds the suggestion, which knows nothing of pieces.
      request.outputPath = c.input.substr(0, c.input.size() - 4) + L"." + c.format;
      const CompressPlan plan = qbzip::BuildCompressJob(request, disk.Tests());
      ASSERT_TRUE(plan.ok) << c.what;
      EXPECT_EQ(OutputsOf(plan), Paths{c.output}) << c.what << (onePerItem ? " (one per item)" : "");
    }
  }
}

// With a search for the pieces given, planning asks it once per candidate
// name instead of asking for each of the 999 pieces.
TEST(CompressPlan, ASplitPlanSearchesForPiecesOncePerName) {
  PretendDisk disk;
  disk.files = {L"C:\\w\\a.zip.500"};
  int asked = 0;
  std::vector<std::wstring> searched;
  qbzip::PathTests tests = disk.Tests();
  // Copied before the member is replaced: the wrapper calls this copy, while a call through
  // tests.exists would run into itself without end.
  const qbzip::PathPredicate exists = tests.exists;
  tests.exists = [&](const std::wstring& p) {
    ++asked;
    return exists(p);
  };
  // Reports pieces for a.zip alone. The first input therefore moves on to a (2).zip, and the
  // second, which shares the stem a, finds that name taken within the plan and gets a (3).zip.
  tests.anySplitPiece = [&](const std::wstring& p) {
    searched.push_back(p);
    return p == L"C:\\w\\a.zip";
  };
  CompressRequest request = NewRequest({L"C:\\w\\a.txt", L"C:\\w\\a.doc"}, L"zip", true);
  request.splitBytes = 1048576;
  const CompressPlan plan = qbzip::BuildCompressJob(request, tests);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(OutputsOf(plan), (Paths{L"C:\\w\\a (2).zip", L"C:\\w\\a (3).zip"}));
  // Candidate names only, a few times each, never the pieces one by one.
  EXPECT_LT(searched.size(), 10u);
  // A piece such as a.zip.500 ends in .500 and would be caught here.
  for (const std::wstring& name : searched) EXPECT_EQ(name.substr(name.size() - 4), L".zip") << name;
  // The limits are loose on purpose of the check: asking about a name a few times passes, walking
  // through its pieces does not.
  EXPECT_LT(asked, 20);
}

TEST(CompressPlan, LevelEncryptionAndFollowUpsOfNewArchives) {
  PretendDisk disk;
  CompressRequest zip = NewRequest({L"C:\\w\\a.txt", L"C:\\w\\b"}, L"zip", true);
  zip.level = 9;
  zip.password = zip.passwordConfirm = L"pw";
  zip.zipEncryption = L"aes128";
  zip.splitBytes = 10485760;
  zip.testAfter = true;
  zip.deleteOriginals = true;
  CompressPlan plan = qbzip::BuildCompressJob(zip, disk.Tests());
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.jobs.size(), 2u);
  // The settings belong to the request as a whole, so each of the two jobs must carry the same
  // ones.
  for (const CompressJob& job : plan.jobs) {
    EXPECT_TRUE(job.hasLevel);
    EXPECT_EQ(job.level, 9);
    EXPECT_EQ(job.preset, L"");  // a chosen level replaces the preset
    EXPECT_EQ(job.zipEnc, L"aes128");
    EXPECT_EQ(job.password, L"pw");
    EXPECT_EQ(job.split, 10485760);
    EXPECT_EQ(job.appendTo, L"");
  }
  // The test afterwards works on the archives made, one per job, whereas the deletion below works
  // on the inputs of all jobs together.
  EXPECT_EQ(plan.testTargets, OutputsOf(plan));
  EXPECT_EQ(plan.testPassword, L"pw");
  EXPECT_EQ(plan.deleteAfter, zip.inputs);
  EXPECT_FALSE(plan.hasSingleArchive);

  // No level is set, so hasLevel stays false and the preset takes its place; the two never appear
  // together in these plans.
  CompressRequest sevenZip = NewRequest({L"C:\\w\\a.txt"}, L"7z", false);
  sevenZip.outputPath = L"C:\\w\\a.7z";
  sevenZip.zipEncryption = L"aes256";  // ignored: only ZIP takes an encryption method
  plan = qbzip::BuildCompressJob(sevenZip, disk.Tests());
  ASSERT_TRUE(plan.ok);
  EXPECT_FALSE(plan.jobs[0].hasLevel);
  EXPECT_EQ(plan.jobs[0].preset, L"normal");
  EXPECT_EQ(plan.jobs[0].zipEnc, L"");
  EXPECT_TRUE(plan.testTargets.empty());
  EXPECT_TRUE(plan.deleteAfter.empty());
}

TEST(CompressPlan, AddingIsOneJobOnTheOpenArchive) {
  // Format and mode are set against the target deliberately: the job must take zip from Old.ZIP,
  // in lower case, and stay a single job.
  CompressRequest request = NewRequest({L"C:\\in\\n.txt"}, L"7z", true);
  request.createNew = false;
  request.appendTarget = L"C:\\a\\Old.ZIP";
  request.appendPassword = L"known";
  request.appendPrefix = L"docs/img";
  request.outputPath = L"ignored.zip";
  // Level, split, testing and deletion concern new archives. They are all switched on so that the
  // checks below can show each one being dropped.
  request.level = 9;
  request.splitBytes = 10485760;
  request.testAfter = request.deleteOriginals = request.onePerItem = true;
  PretendDisk disk;
  // For a new archive an existing name would lead to Old (2).ZIP; an add must keep the path
  // exactly as it is.
  disk.files = {L"C:\\a\\Old.ZIP"};
  const CompressPlan plan = qbzip::BuildCompressJob(request, disk.Tests());
  ASSERT_TRUE(plan.ok);
  ASSERT_EQ(plan.jobs.size(), 1u);
  const CompressJob& job = plan.jobs[0];
  EXPECT_EQ(job.output, L"C:\\a\\Old.ZIP");
  EXPECT_EQ(job.appendTo, L"C:\\a\\Old.ZIP");
  EXPECT_EQ(job.format, L"zip");
  // Nothing was typed, so the run uses the password already known for the archive.
  EXPECT_EQ(job.password, L"known");
  EXPECT_EQ(job.prefix, L"docs/img");
  EXPECT_EQ(job.preset, L"");
  EXPECT_FALSE(job.hasLevel);
  EXPECT_EQ(job.split, 0);
  EXPECT_TRUE(plan.testTargets.empty());
  EXPECT_TRUE(plan.deleteAfter.empty());
  EXPECT_TRUE(plan.hasSingleArchive);
  EXPECT_EQ(plan.singleArchive, L"C:\\a\\Old.ZIP");
  EXPECT_EQ(plan.singlePassword, L"known");

  EXPECT_FALSE(plan.encryptsEveryEntry);
}

// The engine reads the old entries and writes every entry of an add with one
// password: a typed one must be the archive's, and one typed for an archive
// without a known password locks the old entries too.
TEST(CompressPlan, AddingWithATypedPassword) {
  const struct {
    const char* what;
    // Empty when no password is known. A typed one is then accepted, and encryptsEveryEntry
    // reports that the old entries get it too.
    std::wstring known;
    std::wstring typed;
    bool ok;
    std::wstring password;  // the run's
    bool encryptsEveryEntry;
  } cases[] = {
      {"known only", L"known", L"", true, L"known", false},
      {"typed the known one", L"known", L"known", true, L"known", false},
      {"typed another", L"known", L"typed", false, L"", false},
      {"typed one differing in case", L"known", L"Known", false, L"", false},
      {"typed, none known", L"", L"typed", true, L"typed", true},
      {"none", L"", L"", true, L"", false},
  };
  PretendDisk disk;
  disk.files = {L"C:\\a\\Old.zip"};
  for (const auto& c : cases) {
    CompressRequest request = NewRequest({L"C:\\in\\n.txt"}, L"zip", false);
    request.createNew = false;
    request.appendTarget = L"C:\\a\\Old.zip";
    request.appendPassword = c.known;
    // Typed twice alike, so the confirmation check passes and a refusal can only come from the
    // comparison with the known password, which heeds case.
    request.password = request.passwordConfirm = c.typed;
    const CompressPlan plan = qbzip::BuildCompressJob(request, disk.Tests());
    EXPECT_EQ(plan.ok, c.ok) << c.what;
    // A refused plan has no job to look at, so the checks of jobs[0] further down must not be
    // reached.
    if (!c.ok) {
      EXPECT_EQ(plan.error, L"입력한 암호가 이 압축 파일의 암호와 다릅니다.") << c.what;
      EXPECT_TRUE(plan.jobs.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(plan.jobs.size(), 1u) << c.what;
    EXPECT_EQ(plan.jobs[0].password, c.password) << c.what;
    EXPECT_EQ(plan.singlePassword, c.password) << c.what;
    EXPECT_EQ(plan.encryptsEveryEntry, c.encryptsEveryEntry) << c.what;
  }
  // A new archive's password is its own: nothing old to lock.
  CompressRequest fresh = NewRequest({L"C:\\in\\n.txt"}, L"zip", false);
  fresh.outputPath = L"C:\\a\\new.zip";
  fresh.password = fresh.passwordConfirm = L"typed";
  EXPECT_FALSE(qbzip::BuildCompressJob(fresh, disk.Tests()).encryptsEveryEntry);
}

TEST(CompressArgs, VectorsOfNewAndAppendRuns) {
  CompressJob zipWithPassword;
  zipWithPassword.output = L"C:\\o\\x.zip";
  // The inputs lie at different depths. The base is C:\w, which holds a.txt directly and b.txt one
  // folder further down.
  zipWithPassword.inputs = {L"C:\\w\\a.txt", L"C:\\w\\sub\\b.txt"};
  zipWithPassword.format = L"zip";
  zipWithPassword.preset = L"normal";
  // The blank stays inside one element without quotes, since the vector holds arguments and not a
  // command line.
  zipWithPassword.password = L"P w";
  zipWithPassword.zipEnc = L"aes128";

  CompressJob levelled;
  levelled.output = L"C:\\o\\x.7z";
  levelled.inputs = {L"C:\\w\\Docs"};
  levelled.format = L"7z";
  levelled.hasLevel = true;
  levelled.level = 9;
  // 700 MiB, handed on as a plain decimal number of bytes.
  levelled.split = 734003200;
  levelled.prefix = L"never/for/new";
  levelled.zipEnc = L"aes256";  // without a password no method is passed

  // A filled appendTo turns the run into an append, with --append in place of --no-replace.
  // Preset, level, encryption method and split are set only to show that they are left out;
  // format, prefix and password remain.
  CompressJob appending;
  appending.output = appending.appendTo = L"C:\\o\\x.zip";
  appending.inputs = {L"C:\\w\\a.txt"};
  appending.format = L"zip";
  appending.preset = L"normal";
  appending.hasLevel = true;
  appending.level = 1;
  appending.password = L"k";
  appending.zipEnc = L"zipcrypt";
  appending.split = 1;
  appending.prefix = L"docs/img";

  CompressJob trailing;
  trailing.output = L"C:\\w\\photos.zip";
  // The separator is cut off, so the base is the parent C:\w and the input C:\w\photos.
  trailing.inputs = {L"C:\\w\\photos\\"};

  CompressJob driveRoot;
  driveRoot.output = L"D:\\r.zip";
  // A root keeps its separator, because R: alone means the current folder of that drive. Having no
  // parent, it serves as base and input at once.
  driveRoot.inputs = {L"R:\\"};

  CompressJob inARoot;
  inARoot.output = L"C:\\archive.zip";
  inARoot.inputs = {L"C:\\a.txt", L"C:\\Docs\\"};

  CompressJob bare;
  bare.output = L"x.zip";
  bare.inputs = {L"a.txt"};  // "." is a folder for --base like any other

  // Files named like options, given relative to the current folder: the
  // engine would read them as options.
  CompressJob optionLike;
  optionLike.output = L"--password.zip";
  optionLike.inputs = {L"--password", L"-x", L"b.txt", L"--base"};
  optionLike.format = L"zip";

  const struct {
    const char* what;
    CompressJob job;
    std::vector<std::wstring> args;
  } cases[] = {
      {"zip with password",
       zipWithPassword,
       {L"add", L"--out", L"C:\\o\\x.zip", L"--no-replace",
        L"--preset", L"normal", L"--format", L"zip", L"--password", L"P w",
        L"--zipenc", L"aes128", L"--base", L"C:\\w", L"C:\\w\\a.txt", L"C:\\w\\sub\\b.txt"}},
      {"level replaces preset",
       levelled,
       {L"add", L"--out", L"C:\\o\\x.7z", L"--no-replace",
        L"--format", L"7z", L"--level", L"9", L"--split", L"734003200",
        L"--base", L"C:\\w", L"C:\\w\\Docs"}},
      {"append",
       appending,
       {L"add", L"--out", L"C:\\o\\x.zip", L"--append", L"C:\\o\\x.zip", L"--format", L"zip", L"--prefix",
        L"docs/img", L"--password", L"k", L"--base", L"C:\\w", L"C:\\w\\a.txt"}},
      {"trailing separator",
       trailing,
       {L"add", L"--out", L"C:\\w\\photos.zip", L"--no-replace",
        L"--format", L"zip", L"--base", L"C:\\w", L"C:\\w\\photos"}},
      {"drive root", driveRoot, {L"add", L"--out", L"D:\\r.zip", L"--no-replace",
        L"--format", L"zip", L"--base", L"R:\\", L"R:\\"}},
      {"paths in a drive root",
       inARoot,
       {L"add", L"--out", L"C:\\archive.zip", L"--no-replace",
        L"--format", L"zip", L"--base", L"C:\\", L"C:\\a.txt", L"C:\\Docs"}},
      {"empty format", bare, {L"add", L"--out", L"x.zip", L"--no-replace",
        L"--format", L"zip", L"--base", L".", L"a.txt"}},
      {"inputs named like options",
       optionLike,
       {L"add", L"--out", L"--password.zip", L"--no-replace",
        L"--format", L"zip", L"--base", L".", L".\\--password", L".\\-x",
        L"b.txt", L".\\--base"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CompressArgs(c.job), c.args) << c.what;
}

}  // namespace
