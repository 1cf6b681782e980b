// Opening an archive writer on a temporary file the engine made (through
// the OS layer, so every write can be made to fail in tests).
//
// A write error is kept here and never handed to the library: once the
// library sees one it stops in its fatal state, where it can neither finish
// nor free its compressors (their memory would leak on every failed run).
// From the first error on, the output is dropped; the callers stop on
// Failed() and report FailureMessage().
#pragma once

#include "engine/os/os.h"

#include <cstddef>
#include <memory>
#include <string>

struct archive;

struct ArchiveOutputTarget;

// Owns a write handle over a file it is lent. The file stays open when the
// archive is finished (an append may write on behind it) and is closed by
// its owner; the rollback of an error line removes it.
class ArchiveOutput {
 public:
  ArchiveOutput();
  ~ArchiveOutput();
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;

  archive* get() const { return writer_; }

  // Opens the configured handle on `file`, an open file named `path`,
  // written from its start (what it held is cut off). False with the
  // writer's error text (or "open 실패") in `message`.
  bool Open(os::OutputFile& file, const std::string& path, std::string& message);
  // Writes bytes that stand in front of the archive, between Open and the
  // first header: the library's offsets do not count them. False with
  // FailureMessage().
  bool PutAhead(const void* data, std::size_t size, std::string& message);
  // Finishes the archive (the file stays open). False with the writer's error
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
