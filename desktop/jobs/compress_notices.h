// What the compress jobs tell the user after runs that succeeded with
// engine warnings ("[warn]" lines, such as a file that changed while it was
// read). Collected over a job's runs and shown once at its end.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

class CompressNotices {
 public:
  // Adds one line per warning (UTF-8, as the engine wrote it), preceded by
  // "<name>: " when `name` is not empty.
  void Add(const std::wstring& name, const std::vector<std::string>& warnings);
  bool Empty() const { return lines_.empty(); }
  // The lines, each ending in a line feed.
  const std::wstring& Lines() const { return lines_; }
  // "압축은 끝났지만 알릴 것이 있습니다:" with the lines, and, when the
  // originals were to be deleted, that they were kept.
  std::wstring Text(bool originalsKept) const;

 private:
  std::wstring lines_;
};

}  // namespace qbzip
