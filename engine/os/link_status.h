// What lies at a path, without following a final link: the extraction must
// not mistake a link for the folder or file it points at (the disk writer
// removes a link that stands where it writes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {

enum class NoFollowKind { Missing, Folder, Link, Other, Unknown };

// Link covers symbolic links and, on Windows, every reparse point (junctions
// included). Unknown when the status cannot be read for a reason other than
// "not found".
NoFollowKind KindOfPathNoFollow(const std::string& path);

// Whether opening the existing `path` reaches a file that lies elsewhere: a
// link the system does not report as one. Wine shows a Unix symbolic link
// as a plain file, and moving that "file" moves what it points at. Unknown
// when the path or its folder cannot be resolved; natively always Here,
// where every link is seen as one.
enum class NameLeads { Here, Elsewhere, Unknown };
NameLeads WhereNameLeads(const std::string& path);

// The folder path with the links in its existing part resolved, so that the
// disk writer's refusal to write through links only meets links below it (a
// destination the user reached through a link is the user's choice). The
// path unchanged when it cannot be resolved, and on Windows, where the
// writer's own path handling is left as it is.
std::string ResolveFolderLinks(const std::string& path);

// The longest path and the longest single name the system takes for files
// below `folder` (asked of its nearest existing folder), and the length of
// `folder` itself as they count it: in UTF-16 units on Windows, where paths
// are counted in their long form ("\\?\" and the full path), in bytes
// natively, where a path must fit the system calls (PATH_MAX with its
// terminating zero). A name below the folder adds a separator and its own
// NameLengthForLimits.
struct NameLimits {
  std::size_t path = 0;
  std::size_t component = 0;
  std::size_t folder = 0;
};
NameLimits NameLimitsAt(const std::string& folder);
std::size_t NameLengthForLimits(std::string_view name);

}  // namespace os
