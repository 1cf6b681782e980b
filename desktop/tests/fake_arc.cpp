// A stand-in for quorbit-arc in the desktop tests (never shipped). It does
// only what a test asks, by switches among its arguments or, for jobs that
// build their own argument list, in the environment variable QB_FAKE_ARC_DO
// (the same switches, separated by spaces; used after the arguments'). The
// tests find it through the environment variable QB_FAKE_ARC.
//
// Every other argument is left alone (and echoed), so a test can pass the
// arguments a job would pass to the engine. Switches act in the order given:
//   --fake-echo        event lines {"op":"fake","phase":P,...} with P =
//                      "cmdline" (msg: the whole command line, GetCommandLineW
//                      on Windows, the arguments joined by spaces elsewhere),
//                      "arg" (i: index from 1, msg: that argument; one per
//                      argument), "stdin" (msg: all of standard input, absent
//                      when there is none), "lang" (msg: QB_LANG, absent when
//                      unset)
//   --fake-out TEXT    TEXT as a line on standard output (may repeat)
//   --fake-err TEXT    TEXT as a line on standard error (may repeat; a
//                      "[warn] ..." text becomes a warning)
//   --fake-flood N     N entry lines {"op":"entry","name":"f/<k>","size":<k>}
//                      on standard output and N "[warn] flood <k>" lines on
//                      standard error, interleaved, so both pipes fill
//   --fake-leave-add   what an add killed while replacing leaves beside the
//                      value of --out (or --in): "<target>.qb-tmp-<pid>"
//                      always, and "<target>.qb-bak-<pid>" as a copy of the
//                      target when it exists, each announced as the engine
//                      announces them ({"op":"info","msg":"write
//                      temporary=<path>"}, "replace backup=<path>")
//   --fake-take-target with --fake-leave-add: the target moved to the backup
//                      name, as when killed between the two moves
//   --fake-pieces N    what a split add ended from outside leaves: pieces
//                      "<target>.001" to "<target>.<N>" beside the value of
//                      --out, a few bytes each, each reported as the engine
//                      reports its pieces ({"op":"info","msg":"split
//                      piece=<k>"}), here before it is made, so a test that
//                      sees a piece knows its line has gone out
//   --fake-journal FILE  what an extraction leaves as its journal: FILE's
//                      bytes as "<dest>/.qb-undo-<pid>" (the value of
//                      --dest), announced as the engine announces its
//                      journal ({"op":"info","msg":"extract journal=..."})
//   --fake-sleep MS    sleep MS milliseconds (a slow listing)
//   --fake-hold FILE   an empty "<FILE>.held" once running, then wait until
//                      FILE exists (at most 120 s, then exit 99): a run the
//                      test holds while other programs act
//   --fake-write-out TEXT  what a new archive's last step does: TEXT into
//                      "<out>.qb-tmp-<pid>", moved over the value of --out,
//                      replacing what stands there; with --no-replace among
//                      the arguments moved only where nothing stands, under
//                      the engine's next free numbered name, which the done
//                      line then names ("out")
//   --fake-check-in    with --in given: an error line and exit code 1 unless
//                      it names a file that is not empty
//   --fake-list-in     an entry line {"op":"entry","name":"<name>.txt","size":1}
//                      for the last path component of the value of --in, so a
//                      listing shows which archive it was made for
//   --fake-wait        {"op":"fake","phase":"waiting"}, then sleep until
//                      killed (at most 120 s, then {"op":"fake","phase":"woke"}
//                      and exit 99)
//   --fake-locked PW   a locked archive: unless the password (the first line
//                      of standard input with --password-stdin, else the
//                      value of --password) is PW, an error line
//                      "Wrong password" and exit code 1 at once
//   --fake-exit N      end with exit code N once all switches have acted
//                      (default 0; on Windows any 32-bit value)
//   --fake-no-done     end without the done line; without it an exit code 0
//                      comes after {"op":"done","ok":true}, as the engine's
//                      does (a killed or crashed engine writes none)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#include "engine/numbered_name.h"

namespace {

std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void FakeLine(const std::string& phase, const std::string* msg, long index = 0) {
  std::string line = "{\"op\":\"fake\",\"phase\":\"" + phase + "\"";
  if (index > 0) line += ",\"i\":" + std::to_string(index);
  if (msg != nullptr) line += ",\"msg\":\"" + Escape(*msg) + "\"";
  Line(line + "}");
}

#ifdef _WIN32
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}
#endif

bool ReadAllStdin(std::string& text) {
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  bool any = false;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
    any = true;
  }
  return any || GetFileType(in) != FILE_TYPE_UNKNOWN;
#else
  text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  return true;
#endif
}

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Paths come as UTF-8; on Windows the narrow file calls would read them in
// the ANSI code page.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The engine's final move of a new archive: over whatever stands there.
bool MoveReplacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExW(PathOf(from).wstring().c_str(), PathOf(to).wstring().c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The same with --no-replace: into the first of `to` and its numbered
// variants that nothing has. The name taken, or empty.
std::string MoveUnderFreeName(const std::string& from, const std::string& to) {
  const std::size_t cut = to.find_last_of("\\/") + 1;
  std::string unnumbered = to.substr(cut);
  int number = 1;
  SplitNumberedFileName(to.substr(cut), unnumbered, number);
  std::string target = to;
  for (;;) {
#ifdef _WIN32
    if (MoveFileExW(PathOf(from).wstring().c_str(), PathOf(target).wstring().c_str(), 0)) return target;
    const bool taken = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS;
#else
    if (link(from.c_str(), target.c_str()) == 0) {
      unlink(from.c_str());
      return target;
    }
    const bool taken = errno == EEXIST;
#endif
    if (!taken || number >= kLastNameNumber) return {};
    target = to.substr(0, cut) + NumberedFileName(unnumbered, ++number);
  }
}

int Run(const std::vector<std::string>& args, const std::string& commandLine) {
  std::vector<std::string> all = args;
  for (const std::string& word : Words(std::getenv("QB_FAKE_ARC_DO"))) all.push_back(word);
  auto has = [&](const char* name) {
    for (const std::string& a : all)
      if (a == name) return true;
    return false;
  };
  auto valueOf = [&](const char* name) -> const std::string* {
    for (std::size_t k = 0; k + 1 < all.size(); ++k)
      if (all[k] == name) return &all[k + 1];
    return nullptr;
  };

  int exitCode = 0;
  std::string written;  // the file --fake-write-out moved its archive to
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::string& word = all[k];
    const std::string* value = k + 1 < all.size() ? &all[k + 1] : nullptr;
    if (word == "--fake-echo") {
      FakeLine("cmdline", &commandLine);
      for (std::size_t a = 0; a < args.size(); ++a) FakeLine("arg", &args[a], static_cast<long>(a + 1));
      std::string input;
      FakeLine("stdin", ReadAllStdin(input) ? &input : nullptr);
      const char* lang = std::getenv("QB_LANG");
      std::string langText = lang == nullptr ? "" : lang;
      FakeLine("lang", lang == nullptr ? nullptr : &langText);
    } else if (word == "--fake-journal" && value != nullptr) {
      const std::string* dest = valueOf("--dest");
      if (dest == nullptr) continue;
      const std::string name = ".qb-undo-" + std::to_string(ProcessId());
      std::error_code error;
      std::filesystem::copy_file(PathOf(*value), PathOf(*dest) / name, error);
      Line("{\"op\":\"info\",\"msg\":\"extract journal=" + name + "\"}");
    } else if (word == "--fake-sleep" && value != nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(value->c_str())));
    } else if (word == "--fake-hold" && value != nullptr) {
      std::ofstream(PathOf(*value + ".held"), std::ios::binary);
      std::error_code error;
      for (int waited = 0; !std::filesystem::exists(PathOf(*value), error); waited += 20) {
        if (waited > 120000) return 99;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (word == "--fake-write-out" && value != nullptr) {
      const std::string* target = valueOf("--out");
      if (target == nullptr) continue;
      const std::string temporary = *target + ".qb-tmp-" + std::to_string(ProcessId());
      std::ofstream(PathOf(temporary), std::ios::binary) << *value;
      written = has("--no-replace") ? MoveUnderFreeName(temporary, *target)
                                    : (MoveReplacing(temporary, *target) ? *target : std::string());
      if (written.empty()) {
        Line("{\"op\":\"error\",\"msg\":\"final move failed\"}");
        return 1;
      }
    } else if (word == "--fake-check-in") {
      const std::string* in = valueOf("--in");
      std::error_code error;
      if (in != nullptr && (!std::filesystem::is_regular_file(PathOf(*in), error) ||
                            std::filesystem::file_size(PathOf(*in), error) == 0)) {
        Line("{\"op\":\"error\",\"msg\":\"no archive there\"}");
        return 1;
      }
    } else if (word == "--fake-list-in") {
      const std::string* in = valueOf("--in");
      std::string name = in == nullptr ? std::string() : *in;
      const std::size_t cut = name.find_last_of("\\/");
      if (cut != std::string::npos) name.erase(0, cut + 1);
      Line("{\"op\":\"entry\",\"name\":\"" + Escape(name) + ".txt\",\"size\":1}");
    } else if (word == "--fake-out" && value != nullptr) {
      Line(*value);
    } else if (word == "--fake-err" && value != nullptr) {
      std::fprintf(stderr, "%s\n", value->c_str());
      std::fflush(stderr);
    } else if (word == "--fake-flood" && value != nullptr) {
      const long n = std::atol(value->c_str());
      for (long line = 1; line <= n; ++line) {
        std::printf("{\"op\":\"entry\",\"name\":\"f/%ld\",\"size\":%ld}\n", line, line);
        std::fprintf(stderr, "[warn] flood %ld\n", line);
      }
      std::fflush(stdout);
      std::fflush(stderr);
    } else if (word == "--fake-leave-add") {
      const std::string* target = valueOf("--out");
      if (target == nullptr) target = valueOf("--in");
      if (target == nullptr) continue;
      const std::string pid = std::to_string(ProcessId());
      std::ofstream(PathOf(*target + ".qb-tmp-" + pid), std::ios::binary) << "half an archive";
      Line("{\"op\":\"info\",\"msg\":\"write temporary=" + Escape(*target + ".qb-tmp-" + pid) + "\"}");
      const std::filesystem::path backup = PathOf(*target + ".qb-bak-" + pid);
      std::error_code error;
      if (has("--fake-take-target")) {
        std::filesystem::rename(PathOf(*target), backup, error);
      } else if (std::filesystem::exists(PathOf(*target), error)) {
        std::filesystem::copy_file(PathOf(*target), backup, error);
      }
      if (std::filesystem::exists(backup, error))
        Line("{\"op\":\"info\",\"msg\":\"replace backup=" + Escape(*target + ".qb-bak-" + pid) + "\"}");
    } else if (word == "--fake-pieces" && value != nullptr) {
      const std::string* target = valueOf("--out");
      if (target == nullptr) continue;
      for (long piece = 1; piece <= std::atol(value->c_str()); ++piece) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03ld", piece);
        Line("{\"op\":\"info\",\"msg\":\"split piece=" + std::to_string(piece) + "\"}");
        std::ofstream(PathOf(*target + suffix), std::ios::binary) << "a piece";
      }
    } else if (word == "--fake-wait") {
      FakeLine("waiting", nullptr);
      std::this_thread::sleep_for(std::chrono::seconds(120));
      FakeLine("woke", nullptr);
      return 99;
    } else if (word == "--fake-locked" && value != nullptr) {
      std::string given;
      if (has("--password-stdin")) {
        std::string input;
        ReadAllStdin(input);
        given = input.substr(0, input.find_first_of("\r\n"));
      } else if (const std::string* password = valueOf("--password")) {
        given = *password;
      }
      if (given != *value) {
        Line("{\"op\":\"error\",\"msg\":\"Wrong password\"}");
        return 1;
      }
    } else if (word == "--fake-exit" && value != nullptr) {
      exitCode = static_cast<int>(std::strtoul(value->c_str(), nullptr, 10));
    }
  }
  if (exitCode == 0 && !has("--fake-no-done"))
    Line(written.empty() || !has("--no-replace") ? "{\"op\":\"done\",\"ok\":true}"
                                                 : "{\"op\":\"done\",\"ok\":true,\"out\":\"" + Escape(written) + "\"}");
  return exitCode;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.push_back(Utf8(argv[k]));
  const unsigned code = static_cast<unsigned>(Run(args, Utf8(GetCommandLineW())));
  std::fflush(stdout);
  std::fflush(stderr);
  ExitProcess(code);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string commandLine = argv[0];
  for (const std::string& a : args) commandLine += " " + a;
  return Run(args, commandLine);
}
#endif
