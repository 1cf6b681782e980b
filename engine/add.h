// The add subcommand's helpers: the disk walk that writes new entries, the
// copy of an existing archive's entries when appending, and the test of the
// in-archive folder name given with --prefix.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct EntryWriter;
struct Request;

// Writes every walked entry of every input into the open writer, leaving
// out the archive's own files (the output, the archive appended to, the
// `temporary` being written and the edit's `lockFile`, empty where there is
// none). Adds the normalised names to `newNames` when given; increases
// `counter`.
bool AddFilesFromDisk(const EntryWriter& writer, const Request& request, const std::string& temporary,
                      const std::string& lockFile, std::set<std::string>* newNames, std::int32_t& counter,
                      std::string& message);

// What the copy of the --append archive's entries through the writer kept:
// each copied name (as read), by old entry whether it was copied, and
// whether the archive held pax extended headers.
struct KeptEntries {
  std::vector<std::string> names;
  std::vector<char> copied;
  bool paxRecords = false;
};

// Copies the --append archive's entries that no new entry replaces.
bool CopyExistingEntries(const EntryWriter& writer, const Request& request, const std::set<std::string>& newNames,
                         KeptEntries& kept, std::string& message);

// True when `name` may be used as --prefix.
bool CheckPrefixName(const std::string& name, std::string& message);
