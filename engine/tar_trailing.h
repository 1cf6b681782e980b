// An edit of a tar writes a new end-of-archive mark behind the entries it
// keeps, so whatever stood after the old mark would be gone: a second
// archive joined on (`cat a.tar b.tar`, which `tar -i` reads), data appended
// to the file. Tar readers, the library among them, stop at the mark, and
// its filters at the end of their compressed data, so such a tar is
// refused before anything is written.
#pragma once

#include <string>

// False, with `message` saying what follows and how many bytes, when
// anything but zeros follows the end mark of the tar at `path` (compressed
// or not), or the compressed data in the file (a further member or frame
// of the filter's own format is the tar's continuation). False too, saying
// so, when the tar cannot be followed to its end: what stands there is not
// known. True when zeros or nothing follow.
bool NothingFollowsTarEnd(const std::string& path, std::string& message);
