#include "engine/archive_output.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/os/os.h"

#include <archive.h>

#include <cerrno>

struct ArchiveOutputTarget {
  os::OutputFile* file = nullptr;
  std::string path;
  // The first write error; from then on every block is dropped (and reported
  // to the library as written).
  bool failed = false;
  os::ErrorCode error = 0;
  // Set while an abandoned output is being finished: nothing more is written.
  bool abandoned = false;
  // The library has closed its output (the file itself stays open).
  bool closed = false;
};

namespace {

// Takes the block. A failure is recorded, not returned (see the header).
bool PutBlock(ArchiveOutputTarget& target, const void* buffer, size_t length) {
  if (target.failed || target.abandoned) return true;
  os::ErrorCode error = 0;
  if (target.file->Write(buffer, length, error)) return true;
  target.failed = true;
  target.error = error;
  return false;
}

la_ssize_t WriteBlock(archive*, void* client, const void* buffer, size_t length) {
  auto* target = static_cast<ArchiveOutputTarget*>(client);
  // Test seam: "damage:<n>" flips a byte of the n-th block written, so tests
  // can show that the read-back catches an archive that was written wrong.
  if (length > 0 && !target->failed && !target->abandoned && os::FaultHit("damage")) {
    std::string damaged(static_cast<const char*>(buffer), length);
    damaged[length / 2] = static_cast<char>(damaged[length / 2] ^ 0x5A);
    PutBlock(*target, damaged.data(), length);
    return static_cast<la_ssize_t>(length);
  }
  PutBlock(*target, buffer, length);
  return static_cast<la_ssize_t>(length);
}

int CloseFile(archive* a, void* client) {
  auto* target = static_cast<ArchiveOutputTarget*>(client);
  target->closed = true;
  if (target->failed && !target->abandoned) {
    archive_set_error(a, EIO, "%s", os::SystemErrorText(target->error).c_str());
    return ARCHIVE_FATAL;
  }
  return ARCHIVE_OK;
}

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

}  // namespace

ArchiveOutput::ArchiveOutput() : writer_(archive_write_new()), target_(new ArchiveOutputTarget) {}

ArchiveOutput::~ArchiveOutput() {
  // Abandoned output: nothing more reaches the file, but the library still
  // finishes its entry and its compressors, which is the only way it frees
  // them. (Finishing a 7z costs a copy of its staged data into nothing.)
  target_->abandoned = true;
  archive_write_close(writer_);
  archive_write_free(writer_);
}

bool ArchiveOutput::Open(os::OutputFile& file, const std::string& path, std::string& message) {
  target_->file = &file;
  target_->path = path;
  os::ErrorCode error = 0;
  if (!file.CutAt(0, error)) {
    message = os::IsDiskFull(error) ? DiskFullMessage(path) : os::SystemErrorText(error);
    if (message.empty()) message = TranslateUtf8("open 실패");
    return false;
  }
  // As for a plain file: the last block is not padded to the record size.
  if (archive_write_get_bytes_in_last_block(writer_) < 0) archive_write_set_bytes_in_last_block(writer_, 1);
  if (archive_write_open2(writer_, target_.get(), nullptr, WriteBlock, CloseFile, nullptr) != ARCHIVE_OK) {
    message = Failed() ? FailureMessage() : ErrorText(writer_);
    if (message.empty()) message = TranslateUtf8("open 실패");
    return false;
  }
  return true;
}

bool ArchiveOutput::PutAhead(const void* data, std::size_t size, std::string& message) {
  if (PutBlock(*target_, data, size) && !Failed()) return true;
  message = FailureMessage();
  return false;
}

bool ArchiveOutput::Close(std::string& message, const char* fallback) {
  const int result = archive_write_close(writer_);
  if (Failed()) {
    message = FailureMessage();
    return false;
  }
  if (result != ARCHIVE_OK || !target_->closed) {
    message = ErrorText(writer_);
    if (message.empty()) message = fallback;
    return false;
  }
  return true;
}

bool ArchiveOutput::Failed() const { return target_->failed; }

std::string ArchiveOutput::FailureMessage() const {
  if (os::IsDiskFull(target_->error)) return DiskFullMessage(target_->path);
  return os::SystemErrorText(target_->error);
}
