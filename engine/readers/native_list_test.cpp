// Listing and testing ALZ and EGG archives, and opening them for the
// engine's three reading subcommands.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/readers/entry_decoders.h"
#include "engine/readers/native_ops.h"

namespace {

// 1970-01-01 in units of 100 ns since 1601.
constexpr std::uint64_t kUnixEpochAsWindowsTime = 116444736000000000ull;
constexpr std::int32_t kTestProgressEvery = 16;

// Looks at the first character alone: "1" and "10" allow several parts, while an unset variable,
// an empty value, "0" or "true" leaves them refused.
bool MultiPartAllowed() {
  const char* allow = std::getenv("QB_ALZ_MULTI");
  return allow != nullptr && allow[0] == '1';
}

// Takes the fields by value because mktime rewrites them. With tm_isdst at -1, mktime works out
// itself whether daylight saving applied; a 0 would claim standard time and shift summer dates by
// an hour. A failure (-1) and a time before 1970 both become 0, which the listing treats as no
// time.
std::int64_t LocalSeconds(std::tm fields) {
  fields.tm_isdst = -1;
  std::time_t seconds = std::mktime(&fields);
  return seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

const DataSink kDiscard = [](const unsigned char*, std::size_t) { return true; };

std::int32_t Count(std::size_t n) { return static_cast<std::int32_t>(n); }

}  // namespace

// The stored time is read as local wall-clock time: its calendar fields
// are taken as they stand and converted as local time.
std::int64_t EggListTime(std::uint64_t windowsTime) {
  // This test also keeps the unsigned subtraction below from wrapping round to a huge number.
  if (windowsTime <= kUnixEpochAsWindowsTime) return 0;
  // A second holds 10,000,000 units of 100 ns, so 116444736010000000 gives 1; the rest of a second
  // is dropped.
  std::time_t seconds = static_cast<std::time_t>((windowsTime - kUnixEpochAsWindowsTime) / 10000000ull);
  const std::tm* utc = std::gmtime(&seconds);
  if (utc == nullptr) return 0;
  // gmtime's result lies in storage the C library may reuse, so it is copied into the by-value
  // parameter before mktime runs.
  return LocalSeconds(*utc);
}

// Unpacks the DOS bit fields from the top: 7 bits of year since 1980, 4 of month, 5 of day, 5 of
// hour, 6 of minute and 5 of half seconds. 0x5A8C6B20 gives 45, 4, 12, 13, 25 and 0, which is
// 2025-04-12 13:25:00 local time.
std::int64_t AlzListTime(std::uint32_t dosTime) {
  if (dosTime == 0) return 0;
  std::tm fields{};
  fields.tm_year = static_cast<int>(dosTime >> 25) + 1980 - 1900;
  int month = static_cast<int>((dosTime >> 21) & 15);
  fields.tm_mday = static_cast<int>((dosTime >> 16) & 31);
  fields.tm_hour = static_cast<int>((dosTime >> 11) & 31);
  fields.tm_min = static_cast<int>((dosTime >> 5) & 63);
  fields.tm_sec = static_cast<int>(dosTime & 31) * 2;
  // mktime would quietly turn month 0 or day 0 into a date in the preceding month or year. A day
  // past the month's end is not caught here: 31 April is carried over to 1 May.
  if (month < 1 || month > 12 || fields.tm_mday == 0) return 0;
  fields.tm_mon = month - 1;
  return LocalSeconds(fields);
}

bool OpenEggSet(const Request& request, egg::VolSource& source, std::vector<egg::Entry>& entries,
                std::string& message) {
  return source.Open(egg::FindVolumeChain(request.In), message) && source.ReadDirectory(entries, message);
}

bool OpenAlzSet(const Request& request, alz::PartSource& source, std::vector<alz::Entry>& entries,
                std::string& message) {
  bool multi = false;
  std::vector<std::string> parts = alz::FindParts(request.In, multi);
  // Refused before source.Open, so none of the parts is opened for reading through the source.
  if (multi && !MultiPartAllowed()) {
    message = TranslateUtf8(
        "alz: 이 알집은 여러 조각(.a00 …)으로 나뉘어 있습니다 — 이 갈래는 아직 실물로 확인하지 못해 열지 않습니다.");
    return false;
  }
  return source.Open(parts, message) && source.ReadDirectory(entries, message);
}

int Request::ListEgg() {
  egg::VolSource source;
  std::vector<egg::Entry> entries;
  std::string message;
  if (!OpenEggSet(*this, source, entries, message)) return EmitError(message);
  for (const egg::Entry& e : entries) {
    // A folder without a block reports -1, a file without one reports 0 packed bytes.
    std::int64_t csize = e.hasBlock ? static_cast<std::int64_t>(e.packedSize) : (e.folder ? -1 : 0);
    EmitEntry(egg::NameToUtf8(e), static_cast<std::int64_t>(e.size), csize, EggListTime(e.time));
  }
  std::fflush(stdout);
  return EmitDone();
}

int Request::ListAlz() {
  alz::PartSource source;
  std::vector<alz::Entry> entries;
  std::string message;
  if (!OpenAlzSet(*this, source, entries, message)) return EmitError(message);
  for (const alz::Entry& e : entries) {
    std::int64_t csize = e.folder ? -1 : static_cast<std::int64_t>(e.packedSize);
    EmitEntry(alz::NameToUtf8(e), static_cast<std::int64_t>(e.size), csize, AlzListTime(e.dosTime));
  }
  std::fflush(stdout);
  return EmitDone();
}

// Decodes the entries in directory order into kDiscard and ends at the first failure, passing on
// the decoder's message; EmitDone is reached only when they have all decoded.
int Request::TestEgg() {
  egg::VolSource source;
  std::vector<egg::Entry> entries;
  std::string message;
  if (!OpenEggSet(*this, source, entries, message)) return EmitError(message);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const egg::Entry& e = entries[i];
    // Progress is sent before decoding, so it names the entry about to be tested, counted from 1.
    if (ProgressDue(Count(i + 1), kTestProgressEvery)) {
      EmitProgress("test", Count(i + 1), Count(entries.size()), egg::NameToUtf8(e), static_cast<std::int64_t>(e.size));
    }
    if (!egg::DecodeEntry(source, e, kDiscard, message)) return EmitError(message);
  }
  return EmitDone();
}

int Request::TestAlz() {
  alz::PartSource source;
  std::vector<alz::Entry> entries;
  std::string message;
  if (!OpenAlzSet(*this, source, entries, message)) return EmitError(message);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const alz::Entry& e = entries[i];
    if (ProgressDue(Count(i + 1), kTestProgressEvery)) {
      EmitProgress("test", Count(i + 1), Count(entries.size()), alz::NameToUtf8(e), static_cast<std::int64_t>(e.size));
    }
    if (!alz::DecodeEntry(source, e, kDiscard, message)) return EmitError(message);
  }
  return EmitDone();
}
