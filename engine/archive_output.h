// Opening an archive writer on a temporary file through the OS layer, so the
// file is created the way the engine creates all its temporaries and every
// write can be made to fail in tests.
#pragma once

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
  // Finishes the archive and closes the file. False with the writer's error
  // text (or `fallback` when it has none).
  bool Close(std::string& message, const char* fallback);

 private:
  archive* writer_ = nullptr;
  std::unique_ptr<ArchiveOutputTarget> target_;
};
