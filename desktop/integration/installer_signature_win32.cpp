// The downloaded installer's Authenticode check: the signature must be
// trusted by Windows, and its signer must be ours, by certificate thumbprint
// or by the four names of the certificate.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstddef>

#include "desktop/integration/update_config.h"
#include "desktop/integration/update_transport.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

// WINTRUST_DATA as the system has it: mingw's lacks the last member
// (pSignatureSettings), so its size is 80 where the system's is 88.
struct TrustData {
  // Has to stay the first member, because WinVerifyTrust gets the address of this part and reads
  // the pointer behind it at offset 80.
  WINTRUST_DATA base;
  void* signatureSettings;
};
static_assert(offsetof(TrustData, signatureSettings) == 80 && sizeof(TrustData) == 88,
              "the trust data the system expects on 64-bit Windows");

// Gives the certificate's SHA-1 hash as 40 uppercase hex digits, high half of each byte first
// (0x3F becomes "3F"), or an empty string when it cannot be read. CheckSigner compares
// case-sensitively, so a configured thumbprint matches only in this form.
std::string ThumbprintOf(PCCERT_CONTEXT certificate) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(certificate, CERT_SHA1_HASH_PROP_ID, hash, &size) || size != 20) return {};
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const BYTE byte : hash) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool NamesAreOurs(PCCERT_CONTEXT certificate) {
  const UpdateSettings& expected = BuiltUpdateSettings();
  const CERT_INFO& info = *certificate->pCertInfo;
  return NameAttributeIs(info.Subject, szOID_COMMON_NAME, expected.signerOrganisation) &&
         NameAttributeIs(info.Subject, szOID_ORGANIZATION_NAME, expected.signerOrganisation) &&
         NameAttributeIs(info.Subject, szOID_DEVICE_SERIAL_NUMBER, expected.signerRegistrationNumber) &&
         NameAttributeIs(info.Issuer, szOID_COMMON_NAME, expected.signerIssuer);
}

// Reads the state WinVerifyTrust left open, so it must run before that state is closed. It takes
// the first signer and the first certificate of its chain, the signing one. A match gives 0, no
// certificate 3002, another signer 3003.
int CheckSigner(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (certificate == nullptr || certificate->pCert == nullptr) return 3002;
  if (ThumbprintOf(certificate->pCert) == BuiltUpdateSettings().signerThumbprint) return 0;
  return NamesAreOurs(certificate->pCert) ? 0 : 3003;
}

}  // namespace

// Requires exactly one attribute with this identifier, equal to the expected UTF-8 text. A name
// holding two of them fails even when both are equal, and so does one that cannot be decoded.
bool NameAttributeIs(const CERT_NAME_BLOB& name, const char* oid, const std::string& expected) {
  CERT_NAME_INFO* decoded = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, name.pbData, name.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                           &decoded, &size))
    return false;
  UniqueLocalMemory owner(decoded);
  int count = 0;
  bool equal = false;
  for (DWORD r = 0; r < decoded->cRDN; ++r) {
    const CERT_RDN& rdn = decoded->rgRDN[r];
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[a];
      if (attribute.pszObjId == nullptr || std::string(attribute.pszObjId) != oid) continue;
      ++count;
      wchar_t text[512] = {};
      const DWORD length = CertRDNValueToStrW(attribute.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&attribute.Value),
                                              text, 512);
      // The returned length counts the terminating null, so 1 means an empty value, which never
      // matches.
      equal = length > 1 && ToUtf8(text) == expected;
    }
  }
  return count == 1 && equal;
}

// Gives 3001 when Windows rejects the signature, otherwise the result of CheckSigner. The handle
// is not closed here and stays the caller's.
int VerifyInstallerSignature(const std::wstring& path, HANDLE file) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file;
  TrustData trust{};
  // The size of the extended record, 88, tells the system that the last member is present.
  trust.base.cbStruct = sizeof trust;
  trust.base.dwUIChoice = WTD_UI_NONE;
  trust.base.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.base.dwUnionChoice = WTD_CHOICE_FILE;
  trust.base.pFile = &fileInfo;
  trust.base.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // This value in place of a window tells WinVerifyTrust that no user is there to interact with.
  const HWND noInteraction = static_cast<HWND>(INVALID_HANDLE_VALUE);
  const LONG verdict = WinVerifyTrust(noInteraction, &action, &trust.base);
  const int result = verdict != 0 ? 3001 : CheckSigner(trust.base.hWVTStateData);
  // The verification state is released on every path.
  trust.base.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noInteraction, &action, &trust.base);
  return result;
}

}  // namespace qbzip
