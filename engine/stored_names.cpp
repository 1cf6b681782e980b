/*
 * Checks whether names as stored in an archive lead to the names the library listed, and finds
 * items whose entries were stored under differing names. StoredNamesListAs settles what it can by
 * plain comparison and gathers the rest for one call of ComposedAsLibraryReads. That call has
 * libarchive itself read the texts from small tars built in memory, so the answer follows the
 * library's own conversion. FirstItemOfTwins works apart from this, on lists the caller supplies.
 */
#include "engine/stored_names.h"

#include "engine/entry_names.h"
#include "engine/tar_fields.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <unordered_map>

namespace {

// One memory archive holds this much at most; longer lists take several.
constexpr std::size_t kMemoryArchiveBytes = 4u << 20;

std::string Slashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name goes in unchecked and must fit the 100 bytes before the mode field. Numbers fill one
// byte less than their fields, which leaves the closing zero.
std::string TarHeader(const std::string& name, std::uint64_t size, char type) {
  std::string h(tarformat::kBlock, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  h.replace(108, 7, "0000000");
  h.replace(116, 7, "0000000");
  h.replace(124, 11, TarOctal(size, 11));
  h.replace(136, 11, TarOctal(0, 11));
  h[156] = type;
  // The literal is split because "\000" would be one octal escape. The length 8 keeps the zero
  // inside it.
  h.replace(257, 8, std::string("ustar\0" "00", 8));
  // The checksum covers the whole header, so it is set last.
  SetTarChecksum(h);
  return h;
}

// A pax tar in memory of one empty file per text, its path record holding
// the text: the library reads a path record as UTF-8, as it reads a ZIP's
// UTF-8 names, and lists what it made of it.
void ComposeRun(const std::vector<std::string>& texts, std::size_t from, std::size_t to,
                std::vector<std::string>& out) {
  std::string tar;
  for (std::size_t i = from; i < to; ++i) {
    const std::string body = PaxRecordText("path", texts[i]);
    tar += TarHeader("PaxHeader/x", body.size(), 'x');
    tar += body;
    // Pads the body to a full block: with 512-byte blocks, a 20-byte body after its header makes
    // 532, which grows to 1024.
    tar.resize((tar.size() + tarformat::kBlock - 1) / tarformat::kBlock * tarformat::kBlock, '\0');
    tar += TarHeader("x", 0, '0');
  }
  tar.append(2 * tarformat::kBlock, '\0');
  archive* reader = archive_read_new();
  if (!reader) return;
  archive_read_support_format_tar(reader);
  if (archive_read_open_memory(reader, tar.data(), tar.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    for (std::size_t i = from; i < to; ++i) {
      // Stopping early is harmless to the result's shape: `out` came in holding the original
      // texts, so unread ones stay as they were.
      const int r = archive_read_next_header(reader, &entry);
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
      out[i] = EntryNameUtf8(entry);
    }
  }
  archive_read_free(reader);
}

}  // namespace

std::vector<std::string> ComposedAsLibraryReads(const std::vector<std::string>& texts) {
  std::vector<std::string> out = texts;
  std::vector<std::string> asked;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // These texts come back unchanged. ASCII has nothing to compose, and the others can't be
    // passed through a path record as UTF-8 text.
    if (IsAscii(texts[i]) || !IsWellFormedUtf8(texts[i]) || texts[i].find('\0') != std::string::npos) continue;
    asked.push_back(texts[i]);
    at.push_back(i);
  }
  std::vector<std::string> composed = asked;
  for (std::size_t from = 0; from < asked.size();) {
    std::size_t to = from, bytes = 0;
    // Counts two headers and at most one block of padding per text. Names of 100 bytes count 1636
    // each, so a run closes after 2564. The test `to == from` admits one text of whatever size,
    // without which the outer loop could stall.
    for (; to < asked.size() && (to == from || bytes < kMemoryArchiveBytes); ++to)
      bytes += 3 * tarformat::kBlock + asked[to].size();
    ComposeRun(asked, from, to, composed);
    from = to;
  }
  for (std::size_t k = 0; k < at.size(); ++k) out[at[k]] = std::move(composed[k]);
  return out;
}

bool StoredNamesListAs(const std::vector<StoredListedName>& names) {
  std::vector<std::size_t> pending;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const StoredListedName& name = names[i];
    if (name.stored == name.listed) continue;
    std::string slashed = Slashed(name.stored);
    if (slashed == name.listed) continue;
    if (!IsWellFormedUtf8(name.stored)) {
      // Ill-formed UTF-8 can't go through the composing step, so it is settled here by the
      // fallback conversion, with and without slashes turned.
      if (Utf8OrLatin1(name.stored) == name.listed || Utf8OrLatin1(slashed) == name.listed) continue;
      return false;
    }
    // Only a name beyond ASCII has characters to compose.
    if (IsAscii(name.stored)) return false;
    pending.push_back(i);
    // Each pending name adds two texts, as stored at 2k and slashed at 2k + 1. The final loop
    // relies on this pairing.
    texts.emplace_back(name.stored);
    texts.push_back(std::move(slashed));
  }
  if (pending.empty()) return true;
  const std::vector<std::string> composed = ComposedAsLibraryReads(texts);
  for (std::size_t k = 0; k < pending.size(); ++k) {
    const std::string_view listed = names[pending[k]].listed;
    if (composed[2 * k] != listed && composed[2 * k + 1] != listed) return false;
  }
  return true;
}

// `keys` and `stored` run in parallel, one pair per entry. With items a, b, keys b, a, b and
// stored names x, y, z, item b meets x and then z, so b is returned. An empty result means no such
// item, or lists of unequal length.
std::string FirstItemOfTwins(const std::vector<std::string>& items, const std::vector<std::string>& keys,
                             const std::vector<std::string>& stored) {
  if (stored.size() != keys.size()) return {};
  // Item position by its text, and the stored name its first entry had.
  std::unordered_map<std::string, std::size_t> position;
  // For a repeated item, emplace keeps the first position.
  for (std::size_t j = 0; j < items.size(); ++j) position.emplace(items[j], j);
  std::vector<const std::string*> first(items.size(), nullptr);
  std::vector<char> twins(items.size(), 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = position.find(keys[i]);
    if (found == position.end()) continue;
    const std::size_t j = found->second;
    // Comparing with the first stored name is enough: if two names differ, at least one of them
    // differs from the first.
    if (!first[j]) first[j] = &stored[i];
    else if (*first[j] != stored[i]) twins[j] = 1;
  }
  // Goes by the order of `items`, not by which twin was met first among the entries.
  for (std::size_t j = 0; j < items.size(); ++j)
    if (twins[j]) return items[j];
  return {};
}
