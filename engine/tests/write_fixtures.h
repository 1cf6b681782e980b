// Shared pieces of the write-side end-to-end tests: a sample tree of files,
// a snapshot of a folder for byte-for-byte comparison, and outside tools run
// through the shell.
#pragma once

#include "engine/open_archive.h"
#include "engine/tests/run_engine.h"
#include "engine/tests/scratch_dir.h"
#include "engine/zip_central_directory.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <set>
#include <filesystem>
#include <map>
#include <random>
#include <string>

// Files only (folders are implied by their paths): relative "/" path -> bytes.
using TreeSnapshot = std::map<std::string, std::string>;

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::string TextBytes(std::size_t n, unsigned seed) {
  static const char* words[] = {"archive ", "quorbit ", "data ", "entry ", "zip ", "\n", "tar ", "level "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

// A small tree with the cases that break writers: nested folders, an empty
// file, a binary file larger than one copy block, a non-ASCII name.
inline TreeSnapshot MakeSampleTree(const std::string& root) {
  TreeSnapshot tree = {
      {"docs/readme.txt", TextBytes(5000, 1)},
      {"docs/deep/more/notes.md", TextBytes(70000, 2)},
      {"bin/blob.bin", RandomBytes(300000, 3)},
      {"empty.txt", ""},
      {"한글 이름.txt", TextBytes(1234, 4)},
  };
  for (const auto& [name, bytes] : tree) WriteFile(root + "/" + name, bytes);
  std::filesystem::create_directories(root + "/emptydir");
  return tree;
}

inline TreeSnapshot SnapshotTree(const std::string& root) {
  TreeSnapshot tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::u8string relative = item.path().lexically_relative(root).generic_u8string();
    tree[std::string(relative.begin(), relative.end())] = ReadFile(item.path().string());
  }
  return tree;
}

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Runs a shell command quietly; true when it exits 0.
inline bool Shell(const std::string& command) {
  return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}

// Names and sizes where two snapshots differ, for readable failures.
inline std::string DescribeDifference(const TreeSnapshot& got, const TreeSnapshot& want) {
  std::string text;
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) text += "missing " + name + "\n";
    else if (it->second != bytes)
      text += "differs " + name + " (" + std::to_string(it->second.size()) + " vs " + std::to_string(bytes.size()) + ")\n";
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) text += "extra " + name + "\n";
  return text;
}

// The error line the engine must print for `message`, written out by hand
// rather than with the engine's own formatter.
inline std::string ExpectedErrorLine(const std::string& message) {
  return "{\"op\":\"error\",\"msg\":\"" + message + "\"}";
}

inline bool HaveTool(const std::string& name) { return Shell("command -v " + name); }

// The engine in its source language, so messages can be compared with the keys.
inline ArcRun RunKo(const std::vector<std::string>& args, ArcRunOptions options = {}) {
  options.env.emplace_back("QB_LANG", "ko");
  return RunArc(args, options);
}

// The entry names of an archive read to its end with the archive library;
// `complete` is false when any header or data fails to read.
inline std::set<std::string> ArchiveNames(const std::string& path, bool& complete, const std::string& password = "") {
  std::set<std::string> names;
  complete = false;
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (!password.empty()) archive_read_add_passphrase(a, password.c_str());
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    archive_entry* e;
    int r;
    char buffer[65536];
    bool ok = true;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      const char* name = archive_entry_pathname_utf8(e);
      names.insert(name ? name : "");
      la_ssize_t n;
      while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) {
      }
      if (n < 0) ok = false;
    }
    complete = ok && r == ARCHIVE_EOF;
  }
  archive_read_free(a);
  return names;
}

// Flips a byte of a ZIP entry's stored data, `fromEnd` bytes before its end,
// as a damaged disk or download would. False when there is no such entry.
inline bool DamageZipEntry(const std::string& zip, const std::string& name, std::uint64_t fromEnd) {
  std::vector<CdRecord> records;
  if (!ReadZipFileDirectory(zip, records)) return false;
  for (const CdRecord& record : records) {
    if (record.name != name || record.compressed < fromEnd || fromEnd == 0) continue;
    std::string bytes = ReadFile(zip);
    const auto at = static_cast<std::size_t>(record.local_offset);
    if (at + 30 > bytes.size()) return false;
    const auto le16 = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    const std::size_t damaged = at + 30 + le16(at + 26) + le16(at + 28) + record.compressed - fromEnd;
    if (damaged >= bytes.size()) return false;
    bytes[damaged] ^= 0x55;
    WriteFile(zip, bytes);
    return true;
  }
  return false;
}
