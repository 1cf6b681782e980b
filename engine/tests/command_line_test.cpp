// The option scan, the presets and the exact event lines, in process.
#include "engine/command_line.h"
#include "catalogue/translator.h"
#include "command_words/command_words.h"
#include "engine/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>

namespace {

// What one scan leaves behind. The notes carry what ApplyPreset needs from ScanOptions, and
// message is meaningful only when ok is false.
struct Scanned {
  Request request;
  ScanNotes notes;
  bool ok = false;
  std::string message;
};

// Scans "prog sub <args...>" with `stdinLines` as standard input.
Scanned Scan(std::vector<std::string> args, std::deque<std::string> stdinLines = {}) {
  // The program and the subcommand fill positions 0 and 1 and the scan starts at 2, so neither
  // ends up among the inputs.
  args.insert(args.begin(), {"quorbit-arc", "sub"});
  Scanned s;
  // Stands in for standard input: each call hands out one queued string as a properly ended piece,
  // whatever end character is asked for, and an empty queue reports Nothing. Cut pieces cannot be
  // produced this way; ScanWithInput covers those.
  LineReader reader = [&stdinLines](std::string& line, char) {
    if (stdinLines.empty()) return InputPiece::Nothing;
    line = stdinLines.front();
    stdinLines.pop_front();
    return InputPiece::Ended;
  };
  s.ok = ScanOptions(args, 2, s.request, s.notes, reader, s.message);
  // The preset is applied after the whole scan and only if that succeeded. This is what lets an
  // explicit --format or --level win, whether it stands before or after --preset.
  if (s.ok) s.ok = ApplyPreset(s.notes, s.request, s.message);
  return s;
}

// The values are told apart field by field, so a value stored in the wrong place fails. The split
// size is 2^40 and would not survive a 32-bit field. --lang has no check of its own here, but its
// "ja" must not appear among the inputs.
TEST(OptionScan, EveryOptionFillsItsField) {
  Scanned s = Scan({"--format", "7z", "--out", "o.7z", "--in", "i.zip", "--dest", "d", "--password", "pw",
                    "--lang", "ja", "--base", "b", "--prefix", "p", "--append", "a.zip", "--only", "x",
                    "--only", "y", "--overwrite", "--strip-root", "top", "--from", "f", "--to", "t",
                    "--zipenc", "zipcrypt", "--level", "5", "--threads", "3", "--split", "1099511627776",
                    "file1", "dir2"});
  ASSERT_TRUE(s.ok) << s.message;
  const Request& r = s.request;
  EXPECT_EQ(r.Format, "7z");
  EXPECT_EQ(r.Out, "o.7z");
  EXPECT_EQ(r.In, "i.zip");
  EXPECT_EQ(r.Dest, "d");
  EXPECT_EQ(r.Password, "pw");
  EXPECT_EQ(r.Base, "b");
  EXPECT_EQ(r.Prefix, "p");
  EXPECT_EQ(r.Append, "a.zip");
  EXPECT_EQ(r.Only, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(r.Overwrite);
  EXPECT_EQ(r.StripRoot, "top");
  EXPECT_EQ(r.From, "f");
  EXPECT_EQ(r.To, "t");
  EXPECT_EQ(r.ZipEncryption, "zipcrypt");
  EXPECT_EQ(r.Level, 5);
  EXPECT_EQ(r.Threads, 3);
  EXPECT_EQ(r.SplitSize, 1099511627776LL);
  EXPECT_EQ(r.Inputs, (std::vector<std::string>{"file1", "dir2"}));
}

TEST(OptionScan, Defaults) {
  Scanned s = Scan({});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.request.Format, "zip");
  // -1 stands for a level that was not given. It differs from 0, which is what an unreadable
  // number such as "--level abc" yields.
  EXPECT_EQ(s.request.Level, -1);
  EXPECT_EQ(s.request.Threads, -1);
  EXPECT_EQ(s.request.ZipEncryption, "aes256");
  EXPECT_EQ(s.request.SplitSize, 0);
  EXPECT_FALSE(s.request.Overwrite);
  EXPECT_TRUE(s.request.Password.empty());
}

TEST(OptionScan, ValuesAndInputsByTheRules) {
  // "--format=7z" is no option; a value is taken even when it looks like one;
  // the last value wins; an option at the end gets the empty value.
  Scanned s = Scan({"--format=7z", "--out", "--in", "x.zip", "--dest", "a", "--dest", "b", "--FORMAT", "--",
                    "--lang=ko", "--in"});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.request.Format, "zip");
  // --out consumes "--in" as its value, so "x.zip" has no option in front of it and becomes an
  // input.
  EXPECT_EQ(s.request.Out, "--in");
  EXPECT_EQ(s.request.Dest, "b");
  // The --in at the very end has no argument left and sets the empty value.
  EXPECT_EQ(s.request.In, "");
  EXPECT_EQ(s.request.Inputs, (std::vector<std::string>{"--format=7z", "x.zip", "--FORMAT", "--", "--lang=ko"}));

  Scanned last = Scan({"--dest"});
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.request.Dest, "");
  EXPECT_TRUE(last.request.Inputs.empty());
}

TEST(OptionScan, NamesLikeOptionsStayValues) {
  // Entry names, paths and passwords that look like options are read as the
  // value of the option before them: an entry named "--password" must not
  // make the next "--only" a password or its entry the destination.
  Scanned s = Scan({"--in", "a.zip", "--only", "--password", "--only", "--dest", "--only", "payload.txt", "--dest",
                    "d", "--from", "--overwrite", "--to", "--lang", "--password", "--only", "--strip-root", "--in"});
  ASSERT_TRUE(s.ok) << s.message;
  // Trace: the first --only takes "--password", the second "--dest", the third "payload.txt". Only
  // then does a real --dest follow, with "d" as its value.
  EXPECT_EQ(s.request.Only, (std::vector<std::string>{"--password", "--dest", "payload.txt"}));
  EXPECT_EQ(s.request.Dest, "d");
  EXPECT_EQ(s.request.In, "a.zip");
  EXPECT_EQ(s.request.From, "--overwrite");
  // The word was consumed as the value of --from, so the scan never met the flag itself.
  EXPECT_FALSE(s.request.Overwrite);
  EXPECT_EQ(s.request.To, "--lang");
  EXPECT_EQ(s.request.Password, "--only");
  EXPECT_EQ(s.request.StripRoot, "--in");
  EXPECT_TRUE(s.request.Inputs.empty());
}

TEST(OptionScan, TheSharedListKnowsWhichOptionsTakeAValue) {
  // The desktop's runner and the catalogue's language scan skip an option's
  // value by the shared list; the scan must act on exactly its options, and
  // take the next argument for exactly those the list says take one.
  std::vector<std::string_view> listed;
  for (const EngineOption& option : EngineOptions()) listed.push_back(option.name);
  std::vector<std::string_view> scanned = ScannedOptionNames();
  // The two lists need not share an order, so both are sorted and then compared as sets. A
  // duplicate in only one of them would fail too.
  std::sort(listed.begin(), listed.end());
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(scanned, listed) << "an option acted on but not listed, or listed but not acted on";

  for (const EngineOption& option : EngineOptions()) {
    const std::string name(option.name);
    // "fast" is a valid preset, and a numeric option reads it as 0. The queued "pw" is there for
    // options that read standard input, since --password-stdin fails when nothing comes.
    Scanned s = Scan({name, "fast", "input"}, {"pw"});  // "fast": a value every option accepts
    ASSERT_TRUE(s.ok) << name << ": " << s.message;
    // Taken: only "input" is left; a flag leaves its next argument an input.
    const std::vector<std::string> left =
        option.takesValue ? std::vector<std::string>{"input"} : std::vector<std::string>{"fast", "input"};
    EXPECT_EQ(s.request.Inputs, left) << name;
    EXPECT_EQ(TakesOptionValue(option.name), option.takesValue) << name;
    // Copying character by character is a correct widening only for ASCII, which the option names
    // are.
    EXPECT_EQ(TakesOptionValue(std::wstring(name.begin(), name.end())), option.takesValue) << name;
  }

  // Options are whole, case-sensitive names without a joined value.
  for (const char* word : {"file", "--format=zip", "--ONLY", "-x", "--", "--only "}) {
    Scanned s = Scan({word, "fast"});
    ASSERT_TRUE(s.ok) << word << ": " << s.message;
    // Both words must remain. Had the first been taken as an option, it would be missing from the
    // inputs, and "fast" with it if the option takes a value.
    EXPECT_EQ(s.request.Inputs, (std::vector<std::string>{word, "fast"})) << word;
    EXPECT_EQ(FindEngineOption(word), nullptr) << word;
    EXPECT_FALSE(TakesOptionValue(std::string_view(word))) << word;
  }
}

TEST(OptionScan, NumbersAsTheCLibraryReadsThem) {
  struct Row {
    const char* text;
    // Each text goes through both widths: 2147483648 saturates to 2147483647 in 32 bits but is
    // exact in 64. Leading blanks and a sign are accepted, reading stops at the first non-digit
    // ("0x10" gives 0), and no digits at all give 0. The minimum is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    std::int32_t value32;
    std::int64_t value64;
  } rows[] = {
      {"7", 7, 7},
      {"  +12abc", 12, 12},
      {"-3", -3, -3},
      {"abc", 0, 0},
      {"", 0, 0},
      {"0x10", 0, 0},
      {"\t 9 ", 9, 9},
      {"2147483647", 2147483647, 2147483647LL},
      {"2147483648", 2147483647, 2147483648LL},   // saturates, never wraps
      {"-2147483649", -2147483647 - 1, -2147483649LL},
      {"99999999999999999999999", 2147483647, INT64_MAX},
      {"-99999999999999999999999", -2147483647 - 1, INT64_MIN},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseInt32(row.text), row.value32) << row.text;
    EXPECT_EQ(ParseInt64(row.text), row.value64) << row.text;
  }
}

// A preset fills only what was not given. "--level abc" counts as given, so the level is 0 and not
// the 1 of fast; an empty --format likewise stays empty instead of becoming 7z. An empty preset
// changes nothing, and preset names are case-sensitive.
TEST(OptionScan, PresetTable) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    const char* format;
    std::int32_t level;
  } rows[] = {
      {{"--preset", "fast"}, true, "zip", 1},
      {{"--preset", "normal"}, true, "zip", 6},
      {{"--preset", "max"}, true, "7z", 9},
      {{"--preset", "turbo"}, true, "tzst", 12},
      {{"--preset", "max", "--format", "zip"}, true, "zip", 9},
      {{"--format", "zip", "--preset", "max"}, true, "zip", 9},
      {{"--preset", "max", "--level", "3"}, true, "7z", 3},
      {{"--level", "abc", "--preset", "fast"}, true, "zip", 0},
      {{"--format", "", "--preset", "max"}, true, "", 9},
      {{"--preset", ""}, true, "zip", -1},
      {{"--preset", "Max"}, false, "", 0},
      {{"--preset", "ultra"}, false, "", 0},
  };
  for (const Row& row : rows) {
    Scanned s = Scan(row.args);
    ASSERT_EQ(s.ok, row.ok) << row.args[1];
    if (!row.ok) {
      // Both failing rows start with --preset, so args[1] is the rejected word itself.
      EXPECT_EQ(s.message, "알 수 없는 프리셋: " + row.args[1] + " (fast|normal|max|turbo)");
      continue;
    }
    EXPECT_EQ(s.request.Format, row.format) << row.args[1];
    EXPECT_EQ(s.request.Level, row.level) << row.args[1];
  }
}

TEST(OptionScan, PasswordFromStandardInput) {
  const std::string kMissing = "암호를 받지 못했습니다(표준입력이 비었습니다).";
  struct Row {
    std::deque<std::string> lines;  // what the line reader yields
    bool ok;
    const char* password;
  } rows[] = {
      {{"secret"}, true, "secret"},
      {{"secret\r"}, true, "secret"},      // CR LF line
      {{"a\r\r"}, true, "a\r"},            // only one CR is removed
      {{" spaced pw "}, true, " spaced pw "},
      {{"비밀"}, true, "비밀"},
      {{}, false, ""},                     // end of input
      {{""}, false, ""},                   // empty line
      {{"\r"}, false, ""},                 // only a carriage return
  };
  for (const Row& row : rows) {
    Scanned s = Scan({"--password-stdin", "x"}, row.lines);
    ASSERT_EQ(s.ok, row.ok) << row.password;
    if (row.ok) {
      EXPECT_EQ(s.request.Password, row.password);
      // --password-stdin takes no value from the command line, so "x" stays an input.
      EXPECT_EQ(s.request.Inputs, (std::vector<std::string>{"x"}));
    } else {
      EXPECT_EQ(s.message, kMissing);
    }
  }
  // Each --password-stdin reads one more line; --password after it wins.
  Scanned twice = Scan({"--password-stdin", "--password-stdin"}, {"one", "two"});
  ASSERT_TRUE(twice.ok);
  EXPECT_EQ(twice.request.Password, "two");
  Scanned later = Scan({"--password-stdin", "--password", "cli"}, {"one"});
  EXPECT_EQ(later.request.Password, "cli");
  Scanned secondMissing = Scan({"--password-stdin", "--password-stdin"}, {"one"});
  // A password was already read, yet the second option finds no line. The scan fails and does not
  // fall back to the first one.
  EXPECT_FALSE(secondMissing.ok);
}

// Scans "prog sub <args...>" with `input` as the bytes of standard input,
// read as the real program reads them.
Scanned ScanWithInput(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), {"quorbit-arc", "sub"});
  Scanned s;
  std::istringstream stream(input);
  // All reads share one stream, so each option continues where the one before it stopped. The scan
  // passes the end character: a line feed for the password, NUL for names. ReadInputPiece also
  // sees when the input stops short of it, which the queue in Scan cannot show.
  LineReader reader = [&stream](std::string& line, char end) { return ReadInputPiece(stream, line, end); };
  s.ok = ScanOptions(args, 2, s.request, s.notes, reader, s.message);
  return s;
}

TEST(OptionScan, NamesFromStandardInput) {
  using Names = std::vector<std::string>;
  // Built by count, because a "\0" literal turned into a string would be empty.
  const std::string nul(1, '\0');
  // A piece that stops at the end of input without its NUL may be half a name. The whole list is
  // then refused, complete names included: "keep.txt", NUL, "docs" does not go ahead with keep.txt
  // alone.
  const std::string cut = TranslateUtf8(
      "표준입력으로 받은 이름 목록이 중간에 끊겼습니다(마지막 이름이 NUL 로 끝나지 않았습니다) — "
      "아무것도 하지 않았습니다.");
  const std::string noPassword = TranslateUtf8("암호를 받지 못했습니다(표준입력이 비었습니다).");
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string refusal;  // empty: taken
    const char* password;
    Names only;
  } rows[] = {
      {"each name ends in a NUL byte", {"--only-stdin"}, "a.txt" + nul + "docs/b c.txt" + nul, "", "",
       {"a.txt", "docs/b c.txt"}},
      {"a last name the input ends in is a cut list", {"--only-stdin"}, "keep.txt" + nul + "docs", cut, "", {}},
      {"bytes without any NUL are a cut list", {"--only-stdin"}, "docs", cut, "", {}},
      {"a cut list after the password line", {"--password-stdin", "--only-stdin"}, "pw\nx" + nul + "y", cut, "",
       {}},
      {"line breaks and CRs are part of a name", {"--only-stdin"}, "two\nlines" + nul + "cr\r" + nul, "", "",
       {"two\nlines", "cr\r"}},
      {"an empty name stays one", {"--only-stdin"}, "a" + nul + nul + "b" + nul, "", "", {"a", "", "b"}},
      {"no input, no names", {"--only-stdin"}, "", "", "", {}},
      {"after --only, in command-line order", {"--only", "first", "--only-stdin", "--only", "last"},
       "mid" + nul, "", "", {"first", "mid", "last"}},
      {"the password line comes first", {"--password-stdin", "--only-stdin"}, "pw\r\nx" + nul + "y" + nul, "",
       "pw", {"x", "y"}},
      {"a password the input ends in is still one", {"--password-stdin"}, "pw", "", "pw", {}},
      {"names read first leave no password", {"--only-stdin", "--password-stdin"}, "pw\nx" + nul, noPassword, "",
       {}},
  };
  // The order of options decides who gets which bytes. In the last row --only-stdin reads to the
  // end and takes "pw\nx" as a single name, so --password-stdin finds nothing left.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scanned s = ScanWithInput(row.args, row.input);
    ASSERT_EQ(s.ok, row.refusal.empty()) << s.message;
    if (!s.ok) {
      EXPECT_EQ(s.message, row.refusal);
      continue;
    }
    EXPECT_EQ(s.request.Password, row.password);
    // The order is compared as well: names from standard input take the place of --only-stdin
    // among the surrounding --only values.
    EXPECT_EQ(s.request.Only, row.only);
    EXPECT_TRUE(s.request.Inputs.empty());
  }
}

TEST(EventLines, JsonEscapeBytes) {
  struct Row {
    std::string in;
    std::string out;
  } rows[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"t\tn\nr\r", "t\\tn\\nr\\r"},
      {std::string("\x01", 1), "\\u0001"},
      {std::string("\x1f", 1), "\\u001f"},
      {std::string("\x00", 1), "\\u0000"},
      {"\b\f", "\\u0008\\u000c"},
      {"\x7f", "\x7f"},
      {"한글.txt", "한글.txt"},
      // Bytes that are not UTF-8 become the Latin-1 characters of their
      // values, well-formed runs around them stay: the line stays UTF-8.
      {"\xff\xfe\xc3", "\xc3\xbf\xc3\xbe\xc3\x83"},
      {"a\xed\x95\x9c\x80\"", "a\xed\x95\x9c\xc2\x80\\\""},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate is no character
      {"/", "/"},
      {"", ""},
  };
  // Trace of the stray bytes: 0xff becomes U+00FF, written C3 BF, and a final C3 with no
  // continuation byte becomes U+00C3, written C3 83. The encoded surrogate ED A0 80 is treated as
  // three such single bytes.
  for (const Row& row : rows) EXPECT_EQ(JsonEscape(row.in), row.out);
}

TEST(EventLines, ExactForms) {
  // The arguments after the name are size, packed size and time. A negative packed size is left
  // out while 0 is printed; a time of 0 or below is left out; the size is printed even when it is
  // -1.
  EXPECT_EQ(EntryLine("a\"b", 10, -1, 0), R"({"op":"entry","name":"a\"b","size":10})");
  EXPECT_EQ(EntryLine("x", 10, 0, 0), R"({"op":"entry","name":"x","size":10,"csize":0})");
  EXPECT_EQ(EntryLine("x", 10, 4, 1700000000), R"({"op":"entry","name":"x","size":10,"csize":4,"mtime":1700000000})");
  EXPECT_EQ(EntryLine("x", -1, -1, -5), R"({"op":"entry","name":"x","size":-1})");
  EXPECT_EQ(EntryLine("x", 9000000000LL, -1, 1), R"({"op":"entry","name":"x","size":9000000000,"mtime":1})");
  // The byte count exceeds 32 bits, and the file name goes through the same escaping as other
  // texts.
  EXPECT_EQ(ProgressLine("extract", 65, 0, "d\\f", 5000000000LL),
            R"({"op":"progress","phase":"extract","i":65,"n":0,"file":"d\\f","bytes":5000000000})");
  EXPECT_EQ(ErrorLine("bad\tthing"), R"({"op":"error","msg":"bad\tthing"})");
  EXPECT_EQ(DoneLine(), R"({"op":"done","ok":true})");
  EXPECT_EQ(InfoLine("zstd threads=4"), R"({"op":"info","msg":"zstd threads=4"})");
  EXPECT_EQ(ProbeLine("aes256", true, ""), R"({"probe":"aes256","ok":true,"err":""})");
  EXPECT_EQ(ProbeLine("x", false, "no \"x\""), R"({"probe":"x","ok":false,"err":"no \"x\""})");
}

TEST(EventLines, ProgressCadence) {
  std::vector<std::int32_t> due;
  for (std::int32_t i = 1; i <= 200; ++i) {
    if (ProgressDue(i)) due.push_back(i);
  }
  // The first item is due and then each 64th after it: 1, 65, 129, 193. Counting from 1 means even
  // a run with a single item reports progress.
  EXPECT_EQ(due, (std::vector<std::int32_t>{1, 65, 129, 193}));
  // The second argument replaces the step: with 16 the item after 1 is 17, so 16 itself is not
  // due.
  EXPECT_TRUE(ProgressDue(17, 16));
  EXPECT_FALSE(ProgressDue(16, 16));
}

}  // namespace
