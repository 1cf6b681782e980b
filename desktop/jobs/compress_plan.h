// Compressing, from what the user asked for to engine runs: the request the
// new-archive dialog hands on, its check and plan (one archive for all
// inputs or one per input, each under a free name), and the engine's `add`
// argument vector of each planned run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/archive_naming.h"

namespace qbzip {

// One engine `add` run.
struct CompressJob {
  std::wstring output;               // --out
  std::vector<std::wstring> inputs;  // files and folders, in order
  std::wstring appendTo;             // --append; empty for a new archive
  std::wstring format;               // engine format code; empty means "zip"
  std::wstring preset;               // engine preset; empty for none
  std::wstring password;
  bool hasLevel = false;
  std::int32_t level = 0;            // only when hasLevel
  std::wstring zipEnc;               // ZIP encryption method; empty for none
  std::int64_t split = 0;            // piece size in bytes; 0 or less: no split
  std::wstring prefix;               // folder inside the archive (adding only)
  ~CompressJob();                    // wipes the password
};

// What the new-archive dialog collected.
struct CompressRequest {
  bool createNew = true;             // false: add `inputs` to `appendTarget`
  std::vector<std::wstring> inputs;
  std::wstring password;
  std::wstring passwordConfirm;
  std::wstring format = L"zip";
  std::wstring preset = L"normal";
  std::int32_t level = -1;           // -1: none chosen
  std::wstring zipEncryption;
  std::int64_t splitBytes = 0;
  std::wstring outputPath;           // the file name box's text
  bool onePerItem = false;
  bool testAfter = false;
  bool deleteOriginals = false;
  std::wstring appendTarget;         // adding mode: the open archive,
  std::wstring appendPassword;       // its known password
  std::wstring appendPrefix;         // and the folder shown in it
  ~CompressRequest();                // wipes the passwords
};

struct CompressPlan {
  bool ok = false;
  std::wstring error;                // translated reason when not ok
  std::vector<CompressJob> jobs;
  std::vector<std::wstring> testTargets;  // when testing: the new archives, one per job in their order
  std::wstring testPassword;
  std::vector<std::wstring> deleteAfter;
  bool hasSingleArchive = false;
  std::wstring singleArchive;
  std::wstring singlePassword;
  // Adding with a password typed now to an archive whose password is not
  // known: the engine writes every entry, old ones included, with it. The
  // user is asked before the run.
  bool encryptsEveryEntry = false;
  ~CompressPlan();                   // wipes the passwords
};

// The file-system questions of planning; an empty test answers false.
struct PathTests {
  PathPredicate exists;
  PathPredicate isFolder;
  // Whether any split piece of the path (".001" to ".999") exists, in one
  // directory search; when empty, `exists` is asked piece by piece.
  PathPredicate anySplitPiece;
};

// Checks the request and plans its runs. Asks the disk only through `tests`
// and changes nothing on it.
CompressPlan BuildCompressJob(const CompressRequest& request, const PathTests& tests);

// The engine argument vector of one run (without the program name). An
// append run carries no preset, level, encryption method or split size; a
// new archive carries no prefix and asks for --no-replace (its done line then
// names the file written). Inputs and --base are in the engine's form
// (EngineInputPath, EngineBaseFolder).
std::vector<std::wstring> CompressArgs(const CompressJob& job);

}  // namespace qbzip
