// FileSha1Hex: the shell-extension copy is verified against its source by
// content, with the library the updater's checks already use.
#include <openssl/evp.h>

#include <cstdio>

#include "desktop/integration/integration_files.h"
#include "desktop/integration/shell_extension_registration.h"

namespace qbzip {

std::wstring FileSha1Hex(const std::wstring& path) {
  const std::string bytes = ReadTextFile(path);
  if (bytes.empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  std::wstring hex;
  for (unsigned int i = 0; i < length; ++i) {
    wchar_t pair[3];
    std::swprintf(pair, 3, L"%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace qbzip
