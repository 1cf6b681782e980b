// The numbered variants of a new archive's file name, as the desktop offers
// them and the engine's no-replace move takes them: "x.zip", "x (2).zip",
// "x (3).zip" ... The number goes before the extension, and before a
// ".tar" in front of it ("a.tar.gz" -> "a (2).tar.gz"); a name that begins
// with its only dot (".hidden") is numbered at its end. One rule for both
// programs, over file names alone (folders are the caller's), for the
// engine's UTF-8 and the desktop's UTF-16 alike.
#pragma once

#include <string>

// The last number a variant takes: with all of them taken there is no free
// name.
inline constexpr int kLastNameNumber = 99999;

namespace numbered_name_detail {

template <typename Char>
bool EndsWithTar(const std::basic_string<Char>& stem) {
  static constexpr char kTar[] = ".tar";
  if (stem.size() < 4) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    Char c = stem[stem.size() - 4 + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    if (c != static_cast<Char>(kTar[k])) return false;
  }
  return true;
}

// The name cut where its number goes.
template <typename Char>
void SplitForNumber(const std::basic_string<Char>& name, std::basic_string<Char>& stem,
                    std::basic_string<Char>& extension) {
  stem = name;
  extension.clear();
  const std::size_t dot = name.rfind(static_cast<Char>('.'));
  if (dot != std::basic_string<Char>::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  if (EndsWithTar(stem)) {
    extension = stem.substr(stem.size() - 4) + extension;
    stem.resize(stem.size() - 4);
  }
}

template <typename Char>
std::basic_string<Char> Widen(const char* text) {
  std::basic_string<Char> out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<Char>(*text));
  return out;
}

}  // namespace numbered_name_detail

// Variant `number` of the file name `name`: "stem (number)extension".
template <typename Char>
std::basic_string<Char> NumberedFileName(const std::basic_string<Char>& name, int number) {
  std::basic_string<Char> stem, extension;
  numbered_name_detail::SplitForNumber(name, stem, extension);
  return stem + numbered_name_detail::Widen<Char>(" (") +
         numbered_name_detail::Widen<Char>(std::to_string(number).c_str()) + static_cast<Char>(')') + extension;
}

// Whether `name` is a numbered variant (N of 2 to kLastNameNumber, written
// as NumberedFileName writes it): then the name it numbers and N.
template <typename Char>
bool SplitNumberedFileName(const std::basic_string<Char>& name, std::basic_string<Char>& unnumbered, int& number) {
  std::basic_string<Char> stem, extension;
  numbered_name_detail::SplitForNumber(name, stem, extension);
  if (stem.empty() || stem.back() != static_cast<Char>(')')) return false;
  const std::size_t open = stem.rfind(numbered_name_detail::Widen<Char>(" ("));
  if (open == std::basic_string<Char>::npos || open == 0) return false;
  const std::basic_string<Char> digits = stem.substr(open + 2, stem.size() - open - 3);
  if (digits.empty() || digits.size() > 5 || digits.front() == static_cast<Char>('0')) return false;
  int value = 0;
  for (const Char c : digits) {
    if (c < static_cast<Char>('0') || c > static_cast<Char>('9')) return false;
    value = value * 10 + static_cast<int>(c - static_cast<Char>('0'));
  }
  if (value < 2) return false;
  number = value;
  unnumbered = stem.substr(0, open) + extension;
  return true;
}
