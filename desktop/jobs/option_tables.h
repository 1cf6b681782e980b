// The choices offered by the job and settings dialogs. Built once during
// static initialisation (which is also when the catalogue chooses the
// language): every label with a Korean word is stored already translated, so
// the tables hold the chosen language's texts for the whole process.
#pragma once

#include <array>
#include <cstdint>

namespace qbzip {

// A stored code (settings value, engine argument) and the label shown for it.
struct CodeChoice {
  const wchar_t* code;
  const wchar_t* label;
};

struct LevelChoice {
  int level;
  const wchar_t* label;
};

struct SplitChoice {
  const wchar_t* label;
  std::uint64_t bytes;  // 0: no splitting
};

struct FontSizeChoice {
  const wchar_t* label;
  int points;
};

// Archive formats of the new-archive dialog and the default format.
extern const std::array<CodeChoice, 14> FormatChoices;
// Compression levels 0, 1, 6, 8, 9.
extern const std::array<LevelChoice, 5> LevelChoices;
// ZIP encryption methods.
extern const std::array<CodeChoice, 3> EncryptionChoices;
// Piece sizes for splitting.
extern const std::array<SplitChoice, 10> SplitChoices;
// The settings dialog's pages, in order.
extern const std::array<const wchar_t*, 8> SettingsPageNames;
// The entry list's font size, in points.
extern const std::array<FontSizeChoice, 5> ListFontSizeChoices;
// What extraction does with existing files.
extern const std::array<CodeChoice, 3> ConflictPolicyChoices;

// Shown when files are to be added to an archive of another format.
extern const wchar_t* const AppendRefusalText;

}  // namespace qbzip
