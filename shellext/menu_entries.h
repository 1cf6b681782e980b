// What the classic context menu offers for a selection: the archive and
// disk-image name tables, the classification of the selection, the entry
// list with its titles, verbs and desktop-program switches, and the names
// shown inside the titles. The Windows 11 command reuses all of it.
#pragma once

#include <string>
#include <vector>

namespace qbshell {

// One menu entry. The verb and switch texts are static.
struct MenuItem {
  std::wstring title;        // translated, with its "&" accelerator
  const char* verb;          // for GCS_VERBA and narrow InvokeCommand verbs
  const wchar_t* verbW;      // the same verb in UTF-16
  const wchar_t* switchArg;  // the quorbit-zip switch, null for none
};

// Whether the content of a selection's one file without archive extension
// was read to classify it.
enum class ContentState {
  Unneeded,  // no content decides: several paths, an archive name, a folder, an offline file
  Read,      // read; sniffedArchive says what it held
  Unread,    // it would decide, but the name alone classified it
};

// The selection of one menu and how it was classified.
struct Selection {
  std::vector<std::wstring> paths;
  bool allArchives = false;     // every path is an existing file with an archive extension
  bool sniffedArchive = false;  // one file without archive extension whose content is an archive
  ContentState content = ContentState::Unneeded;
};

// Whether classifying may read a file's first bytes. Reading can wait for a
// download or the network, so callers on a thread that must not wait ask
// for the name alone.
enum class ContentAccess { Read, NameOnly };

// False for a file whose content is not on the disk (offline, or recalled
// from elsewhere on open or on data access): reading it would wait.
bool ContentIsLocal(unsigned long attributes);

// True when `text` ends with `suffix`, ASCII letters compared without case.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix);
bool EqualNoCase(const wchar_t* a, const wchar_t* b);
bool EqualNoCase(const char* a, const char* b);

// One of the 26 archive extensions or the 5 compound ones ends the path.
bool HasArchiveExtension(const std::wstring& path);

// Sets the flags from the file system; true when there are paths. The
// content of one file without archive extension is read only with
// ContentAccess::Read and when that file's content is local; otherwise its
// name decides.
bool ClassifySelection(Selection& selection, ContentAccess access);

// The entries for the classified selection, in menu order; empty only
// without paths.
std::vector<MenuItem> BuildMenuItems(const Selection& selection);

// Names shown in the titles.
std::wstring ShellArchiveStem(const std::wstring& path);
std::wstring ShellParentFolder(const std::wstring& path);
std::wstring ShellUniqueName(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension);
std::wstring ExtractFolderName(const Selection& selection);
std::wstring DefaultArchiveName(const Selection& selection);

}  // namespace qbshell
