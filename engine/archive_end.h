// An edit writes the archive anew up to a new end of its own, so bytes that
// stood after the old end would be gone: data added to the file, another
// archive joined on. The edit is refused instead, before anything is
// written, with the bytes named; zeros after the end (padding) lose nothing.
#pragma once

#include <string>

// False, with `message` naming what follows the end of the archive at
// `path` and how many bytes, when anything but zeros does; for the family
// the edit writes ("tar", compressed or not, "zip", "7z" and "cpio"), when
// the library reads the archive as one of it (another kind is the edit's
// own refusal).
bool NothingFollowsArchiveEnd(const std::string& path, const std::string& family, std::string& message);
