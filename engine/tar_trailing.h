// An edit of a tar writes a new end-of-archive mark behind the entries it
// keeps, so whatever stood after the old mark would be gone: a second
// archive joined on (`cat a.tar b.tar`, which `tar -i` reads), data appended
// to the file. Tar readers, the library among them, stop at the mark, so
// such a tar is refused before anything is written.
#pragma once

#include <string>

// False, with `message` saying what follows and how many bytes, when
// anything but zeros follows the end mark of the tar at `path` (compressed
// or not). True when zeros or nothing do, and when the stream cannot be
// followed that far by hand (the edit then goes as the library reads it).
bool NothingFollowsTarEnd(const std::string& path, std::string& message);
