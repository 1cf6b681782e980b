/*
 * Builds a file front to back from the caller's blocks and byte ranges of a source file. Open or
 * OpenAt comes first: it sets the file, the path for messages and the count that later calls
 * share. CopyFrom writes only through Put, so both kinds of data are counted and reported alike.
 */
#include "engine/copy_output.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/os/input_file.h"

#include <algorithm>
#include <cstdio>

std::string CopyOutput::WriteFailure(os::ErrorCode error) const {
  std::string text = os::IsDiskFull(error) ? DiskFullMessage(path_) : os::SystemErrorText(error);
  return text.empty() ? std::string(TranslateUtf8("쓰기 실패")) : text;
}

bool CopyOutput::Open(os::OutputFile& file, const std::string& path, std::string& message) {
  return OpenAt(file, path, 0, message);
}

bool CopyOutput::OpenAt(os::OutputFile& file, const std::string& path, std::uint64_t offset, std::string& message) {
  file_ = &file;
  path_ = path;
  // The count starts at the offset, so Written() is a file position: opening at 100 and putting 20
  // bytes gives 120.
  written_ = offset;
  os::ErrorCode error = 0;
  if (!file.CutAt(offset, error)) {
    message = os::IsDiskFull(error) ? DiskFullMessage(path) : os::SystemErrorText(error);
    if (message.empty()) message = TranslateUtf8("open 실패");
    return false;
  }
  return true;
}

bool CopyOutput::Put(const void* data, std::size_t size, std::string& message) {
  // An empty block stops here, so size / 2 below is a valid index.
  if (size == 0) return true;
  os::ErrorCode error = 0;
  bool ok;
  // Test seam: "damage:<n>" flips a byte of the n-th block written, so tests
  // can show that the read-back catches an archive that was written wrong.
  if (os::FaultHit("damage")) {
    std::string damaged(static_cast<const char*>(data), size);
    damaged[size / 2] = static_cast<char>(damaged[size / 2] ^ 0x5A);
    ok = file_->Write(damaged.data(), size, error);
  } else {
    ok = file_->Write(data, size, error);
  }
  if (!ok) {
    message = WriteFailure(error);
    return false;
  }
  written_ += size;
  return true;
}

bool CopyOutput::CopyFrom(InputFile& source, std::uint64_t offset, std::uint64_t length, char* buffer,
                          std::size_t buffer_size, std::string& message) {
  if (length > 0 && source.Seek(static_cast<std::int64_t>(offset), SEEK_SET) < 0) {
    message = FormatTranslatedUtf8("데이터 읽기(손상?): %s", "");
    return false;
  }
  // With a 64-byte buffer, 150 bytes go out as 64, 64 and 22. buffer_size must be above zero, or
  // length would never shrink.
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer_size));
    std::size_t have = 0;
    // A read may give less than asked, so this fills the block first; 0 means the source ended
    // inside the range and fails like a read error.
    while (have < want) {
      const std::int64_t got = source.Read(buffer + have, want - have);
      if (got <= 0) {
        message = FormatTranslatedUtf8("데이터 읽기(손상?): %s", "");
        return false;
      }
      have += static_cast<std::size_t>(got);
    }
    if (!Put(buffer, have, message)) return false;
    length -= have;
  }
  return true;
}

bool CopyOutput::Close(std::string& message) {
  os::ErrorCode error = 0;
  if (file_ != nullptr && !file_->Close(error)) {
    message = WriteFailure(error);
    return false;
  }
  return true;
}
