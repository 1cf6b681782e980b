// What lies at a path, without following a final link: the extraction must
// not mistake a link for the folder or file it points at (the disk writer
// removes a link that stands where it writes).
#pragma once

#include <string>

namespace os {

enum class NoFollowKind { Missing, Folder, Link, Other, Unknown };

// Link covers symbolic links and, on Windows, every reparse point (junctions
// included). Unknown when the status cannot be read for a reason other than
// "not found".
NoFollowKind KindOfPathNoFollow(const std::string& path);

}  // namespace os
