// The engine's only ways of reporting: JSON event lines on standard output,
// "[warn] " lines on standard error, and the exit code.
//
// Every line is one JSON object with its keys in a fixed order and no
// spaces. Entry and most info lines are left in the stdio buffer (a listing
// of a large archive costs no write per entry); progress, error and done
// lines are flushed at once so the caller sees them promptly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Escapes a text for a JSON string: tab, line feed, carriage return, double
// quote and backslash as two-character escapes, other bytes below 0x20 as
// \u00XX. Well-formed UTF-8 is copied as it is; any other byte becomes the
// Latin-1 character of its value (Utf8OrLatin1), so every line is UTF-8.
std::string JsonEscape(std::string_view text);

// The exact lines, without the line feed.
// csize is printed when it is 0 or more, mtime when it is above 0.
std::string EntryLine(std::string_view name, std::int64_t size, std::int64_t csize, std::int64_t mtime);
std::string ProgressLine(std::string_view phase, std::int32_t i, std::int32_t n, std::string_view file,
                         std::int64_t bytes);
std::string ErrorLine(std::string_view message);
std::string DoneLine();
// The done line of a run that says which file it wrote: ...,"out":"<path>"}.
std::string DoneLineNaming(std::string_view out);
std::string InfoLine(std::string_view fixedMessage);
std::string ProbeLine(std::string_view word, bool ok, std::string_view error);

void EmitEntry(std::string_view name, std::int64_t size, std::int64_t csize, std::int64_t mtime);
void EmitProgress(std::string_view phase, std::int32_t i, std::int32_t n, std::string_view file,
                  std::int64_t bytes);
// Runs EmergencyRollback, prints the error line, returns 1 (which every
// subcommand passes on as its result). `message` is a translated text of
// ours or the archive library's own text.
int EmitError(std::string_view message);
// Prints the done line, returns 0.
int EmitDone();
// Prints the done line naming the file written, returns 0.
int EmitDoneNaming(std::string_view out);
// Info lines carry fixed words of the program ("zstd threads=4").
void EmitInfo(std::string_view fixedMessage);
// The same, flushed: for a line the caller must have before the run goes on
// ("split piece=3" before a byte goes into that piece).
void EmitInfoNow(std::string_view fixedMessage);
// "[warn] " + a translated message + line feed, on standard error.
void EmitWarning(std::string_view message);

// The translated message for a write that failed because the disk (or the
// user's quota on it) is full, naming the folder of `utf8_path`. The run has
// taken back what it wrote by the time the message is shown.
std::string DiskFullMessage(const std::string& utf8_path);

// The progress cadence of the archive-library paths: a progress line for the
// 1st, 65th, 129th ... counted entry (every = 64), or every 16th when
// testing ALZ and EGG archives.
inline bool ProgressDue(std::int32_t count, std::int32_t every = 64) { return count % every == 1; }
