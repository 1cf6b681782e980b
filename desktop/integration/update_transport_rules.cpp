/*
 * Builds and takes apart the texts of the update protocol without any network or file access, so
 * each function depends on its arguments and fixed constants alone. The transport code supplies
 * the time, random bytes and header text.
 */
#include "desktop/integration/update_transport_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qbzip {

std::wstring ManifestRequestPath(std::int64_t now) { return L"/update/v1?t=" + std::to_wstring(now); }

std::wstring DownloadRequestPath(const std::string& key) {
  std::wstring path = L"/dl/";
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  for (const char c : key) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '/' || byte == '_';
    if (plain) {
      path += static_cast<wchar_t>(byte);
    } else {
      // Each byte is escaped by its high and then its low four bits: a space (0x20) becomes "%20",
      // and a three-byte UTF-8 character becomes three such groups.
      path += L'%';
      path += kHex[byte >> 4];
      path += kHex[byte & 15];
    }
  }
  return path;
}

std::string InstallerNameOfKey(const std::string& key) {
  const std::size_t slash = key.find('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::int64_t ParseContentLength(const std::string& text) {
  // strtoll reports overflow only through errno, so it is cleared first. "12x" gives 12; no digits
  // or an overflow gives 0.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return 0;
  return value;
}

std::wstring StagingFolderName(const unsigned char (&random)[6]) {
  wchar_t name[32];
  std::swprintf(name, 32, L"qbpc-upd-%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                random[4], random[5]);
  return name;
}

// An age of 86399 is kept and 86400 goes; -1 and 0 are kept too.
bool StagingFolderExpired(std::int64_t ageSeconds) { return ageSeconds > kStagingKeepSeconds; }

std::string DryRunLine(const UpdateEntry& entry, const std::string& installerPath) {
  return "would-run\t" + entry.latest + "\t" + entry.sha256 + "\t" + std::to_string(entry.size) + "\tsig-ok\t" +
         installerPath + "\n";
}

}  // namespace qbzip
