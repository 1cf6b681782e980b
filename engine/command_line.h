// The request record of one engine run and the command-line scan that fills
// it. The first argument is the subcommand; options and inputs follow in any
// order. Options are whole arguments compared case-sensitively; there is no
// "--name=value" form, no abbreviation and no "--" marker: anything that is
// not an option name (or an option's value) is an input.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

struct archive;

// One record per run; every subcommand is an operation on it.
struct Request {
  std::string Format = "zip";
  std::string Out;
  std::string In;
  std::string Dest;
  std::string Password;  // empty: none
  std::string Base;
  std::string Append;
  std::int32_t Level = -1;    // -1: the format's default
  std::int32_t Threads = -1;  // -1: the processor count
  std::string ZipEncryption = "aes256";
  std::vector<std::string> Inputs;
  std::vector<std::string> Only;
  bool Overwrite = false;
  std::string StripRoot;
  std::string From;
  std::string To;
  std::string Prefix;
  std::int64_t SplitSize = 0;  // below 1: no split
  // A new archive replaces nothing: it takes Out only while nothing has
  // that name, else Out's next free numbered variant, and the done line
  // names the one written.
  bool NoReplace = false;

  // The subcommands. Each returns the run's exit code: 0 after the done
  // line, 1 after its one error line.
  int Add();
  int Extract();
  int List();
  int Test();
  int Rename();
  int Delete();

  // ALZ and EGG archives, read by the engine's own readers: the
  // subcommands above hand such an input over (decided by content).
  int ExtractEgg();
  int ListEgg();
  int TestEgg();
  int ExtractAlz();
  int ListAlz();
  int TestAlz();

  // Opens Request::In for reading (split pieces, every safe filter, the
  // password). On failure returns nullptr with `error` filled. `charset` is
  // a legacy name encoding ("CP949") or nullptr. The caller frees the reader.
  archive* OpenReader(std::string& error, const char* charset) const;
};

// What the scan noticed besides the fields themselves.
struct ScanNotes {
  bool FormatGiven = false;
  bool LevelGiven = false;
  std::string Preset;  // kept for ApplyPreset
};

// What one read of standard input up to an `end` byte gave.
enum class InputPiece {
  Ended,    // bytes ended by the `end` byte (taken off)
  Unended,  // bytes the input ended in before any `end` byte
  Nothing,  // the input was at its end already
};

// Reads standard input up to the next `end` byte (a line feed for
// --password-stdin, a NUL byte for each name of --only-stdin), without it.
// Injected so the scan can be tested without a real stdin.
using LineReader = std::function<InputPiece(std::string& line, char end)>;

// The reading of the real program, over any stream.
InputPiece ReadInputPiece(std::istream& in, std::string& line, char end);

// The value of the option at `position`: the next argument, unchanged even
// when it looks like an option; `position` then moves onto it. At the end of
// the list the value is empty and `position` stays.
std::string NextOptionValue(const std::vector<std::string>& args, std::size_t& position);

// 32- and 64-bit numbers the way the C library's conversion reads them:
// optional white space and sign, then decimal digits up to the first other
// character; 0 without digits. Out-of-range values stop at the type's limit.
std::int32_t ParseInt32(const std::string& text);
std::int64_t ParseInt64(const std::string& text);

// Scans args[first...] into `request`: the options and which of them take a
// value are the shared list's (command_words). False (with the translated
// message) only when --password-stdin gets no usable line or --only-stdin's
// names do not all end in a NUL byte (a list cut short is taken for none).
// --only-stdin reads what is left of standard input, so a --password-stdin
// goes before it.
bool ScanOptions(const std::vector<std::string>& args, std::size_t first, Request& request, ScanNotes& notes,
                 const LineReader& readLine, std::string& message);

// The options the scan acts on, to be held against the shared list: an
// option acted on but not listed would never be reached.
std::vector<std::string_view> ScannedOptionNames();

// Applies notes.Preset ("fast", "normal", "max", "turbo") when it is not
// empty; an explicit --format or --level wins over it. False (with the
// translated message) for an unknown preset.
bool ApplyPreset(const ScanNotes& notes, Request& request, std::string& message);
