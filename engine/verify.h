// Reading a freshly written archive back before it replaces anything.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// True when the archive at `path` reads through to the end (every entry's data
// included) and its entries equal `expected` as a multiset: by normalised name
// when `byName`, else by entry fingerprint. `password` opens encrypted output.
// A large ZIP is read by several readers at once (VerifyReaderCount); the
// outcome and its message are those of one reader walking in order.
bool VerifyArchive(const std::string& path, std::vector<std::string> expected, std::string& message,
                   bool byName, const std::string& password);

// VerifyArchive with a given number of readers (at least 1).
bool VerifyArchiveWithReaders(const std::string& path, std::vector<std::string> expected, std::string& message,
                              bool byName, const std::string& password, unsigned readers);

// Readers for a ZIP of `archiveBytes` bytes and `entries` central records on
// a machine with `hardwareThreads` (0: unknown): one per few MiB, fewer the
// smaller the entries are on average, at most one per entry, per hardware
// thread and 8, and never fewer than 1.
unsigned VerifyReaderCount(std::uint64_t archiveBytes, std::uint64_t entries, unsigned hardwareThreads);

// True when every normalised name in `expected` is among the entries of the
// archive at `path`, read by header only. For writers that may leave an entry
// out without reporting it; extra entries (an ISO image's root) are fine.
bool VerifyNamesPresent(const std::string& path, const std::set<std::string>& expected, std::string& message);
