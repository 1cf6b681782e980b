#include "engine/archive_output.h"

#include "catalogue/translator.h"
#include "engine/os/os.h"

#include <archive.h>

#include <cerrno>

struct ArchiveOutputTarget {
  os::OutputFile file;
  std::string path;
};

namespace {

la_ssize_t WriteBlock(archive* a, void* client, const void* buffer, size_t length) {
  auto* target = static_cast<ArchiveOutputTarget*>(client);
  os::ErrorCode error = 0;
  // Test seam: "damage:<n>" flips a byte of the n-th block written, so tests
  // can show that the read-back catches an archive that was written wrong.
  if (length > 0 && os::FaultHit("damage")) {
    std::string damaged(static_cast<const char*>(buffer), length);
    damaged[length / 2] = static_cast<char>(damaged[length / 2] ^ 0x5A);
    if (!target->file.Write(damaged.data(), length, error)) {
      archive_set_error(a, EIO, "%s", os::SystemErrorText(error).c_str());
      return -1;
    }
    return static_cast<la_ssize_t>(length);
  }
  if (!target->file.Write(buffer, length, error)) {
    archive_set_error(a, EIO, "%s", os::SystemErrorText(error).c_str());
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

int CloseFile(archive* a, void* client) {
  auto* target = static_cast<ArchiveOutputTarget*>(client);
  if (!target->file.IsOpen()) return ARCHIVE_OK;
  os::ErrorCode error = 0;
  if (!target->file.Close(error)) {
    archive_set_error(a, EIO, "%s", os::SystemErrorText(error).c_str());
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
  // Abandoned output: close the file first, so that freeing the handle does
  // not finish an archive nobody will use (the 7z writer would compress it
  // all at that point).
  if (target_->file.IsOpen()) {
    os::ErrorCode ignored = 0;
    target_->file.Close(ignored);
  }
  archive_write_free(writer_);
}

bool ArchiveOutput::Open(const std::string& path, std::string& message) {
  target_->path = path;
  os::ErrorCode error = 0;
  if (!target_->file.Open(path, error)) {
    message = os::SystemErrorText(error);
    if (message.empty()) message = TranslateUtf8("open 실패");
    return false;
  }
  // As for a plain file: the last block is not padded to the record size.
  if (archive_write_get_bytes_in_last_block(writer_) < 0) archive_write_set_bytes_in_last_block(writer_, 1);
  if (archive_write_open2(writer_, target_.get(), nullptr, WriteBlock, CloseFile, nullptr) != ARCHIVE_OK) {
    message = ErrorText(writer_);
    if (message.empty()) message = TranslateUtf8("open 실패");
    return false;
  }
  return true;
}

bool ArchiveOutput::Close(std::string& message, const char* fallback) {
  const int result = archive_write_close(writer_);
  if (result != ARCHIVE_OK || target_->file.IsOpen()) {
    message = ErrorText(writer_);
    if (message.empty()) message = fallback;
    return false;
  }
  return true;
}
