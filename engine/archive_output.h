// Opening an archive writer on a temporary file through the OS layer, so the
// file is created the way the engine creates all its temporaries and every
// write can be made to fail in tests.
//
// A write error is kept here and never handed to the library: once the
// library sees one it stops in its fatal state, where it can neither finish
// nor free its compressors (their memory would leak on every failed run).
// From the first error on, the output is dropped; the callers stop on
// Failed() and report FailureMessage().
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct archive;

struct ArchiveOutputTarget;

// Owns a write handle and the file it writes. Frees both on every path; the
// file is closed, not removed (the rollback of an error line removes it).
class ArchiveOutput {
 public:
  ArchiveOutput();
  ~ArchiveOutput();
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  archive* get() const { return writer_; }

  // Opens the configured handle on `path` (created, or truncated). False with
  // the writer's error text (or "open 실패") in `message`.
  bool Open(const std::string& path, std::string& message);
  // Writes bytes that stand in front of the archive, between Open and the
  // first header: the library's offsets do not count them. False with
  // FailureMessage().
  bool PutAhead(const void* data, std::size_t size, std::string& message);
  // Finishes the archive and closes the file. False with the writer's error
  // text (or `fallback` when it has none), or FailureMessage().
  bool Close(std::string& message, const char* fallback);

  // Whether a write to the file has failed.
  bool Failed() const;
  // The translated full-disk message naming the folder when the system said
  // the disk is full, else the system's text for the error.
  std::string FailureMessage() const;

 private:
  archive* writer_ = nullptr;
  std::unique_ptr<ArchiveOutputTarget> target_;
};
