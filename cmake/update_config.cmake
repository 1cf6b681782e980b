# The updater's build-time configuration. The defaults are the release
# values; a build configured with any other value is a test build (the
# program can ask, and scripts/package refuses it). Tests that need a local
# server or their own key configure a build of their own with other values.
set(QB_UPD_RELEASE_HOST "update.quorbit.app")
set(QB_UPD_RELEASE_PORT 443)
# The Ed25519 key that signs the update manifests (public half, Base64).
set(QB_UPD_RELEASE_PUBKEY "vCCDjxFInyyRtXPNbSWsyW3O7mcG+d3ovnwBn54usBk=")
# The installer's Authenticode signer.
set(QB_UPD_RELEASE_SIGNER_THUMBPRINT "3F9A61C0D27E84B5A1C9E06F4B2D87A35C10E9D4")
set(QB_UPD_RELEASE_SIGNER_ORG "Quorbit Co., Ltd.")
set(QB_UPD_RELEASE_SIGNER_REGNO "220-88-41573")
set(QB_UPD_RELEASE_SIGNER_ISSUER "DigiCert Trusted G4 Code Signing RSA4096 SHA384 2021 CA1")

set(QB_UPD_HOST "${QB_UPD_RELEASE_HOST}" CACHE STRING "Update server host name (lower case)")
set(QB_UPD_PORT "${QB_UPD_RELEASE_PORT}" CACHE STRING "Update server HTTPS port")
set(QB_UPD_PUBKEY "${QB_UPD_RELEASE_PUBKEY}" CACHE STRING "Manifest key: Base64 of the 32-byte Ed25519 public key")
set(QB_UPD_SIGNER_THUMBPRINT "${QB_UPD_RELEASE_SIGNER_THUMBPRINT}" CACHE STRING "SHA-1 thumbprint of the installer's signing certificate")
set(QB_UPD_SIGNER_ORG "${QB_UPD_RELEASE_SIGNER_ORG}" CACHE STRING "Organisation (O) of the installer's signer")
set(QB_UPD_SIGNER_REGNO "${QB_UPD_RELEASE_SIGNER_REGNO}" CACHE STRING "Registration number (serialNumber) of the installer's signer")
set(QB_UPD_SIGNER_ISSUER "${QB_UPD_RELEASE_SIGNER_ISSUER}" CACHE STRING "Common name of the issuer of the installer's signing certificate")

foreach(name HOST PORT PUBKEY SIGNER_THUMBPRINT SIGNER_ORG SIGNER_REGNO SIGNER_ISSUER)
  # The values become C string literals.
  if(QB_UPD_${name} MATCHES "[\"\\\\]")
    message(FATAL_ERROR "QB_UPD_${name} must not hold a double quote or a backslash")
  endif()
endforeach()
if(NOT QB_UPD_PORT MATCHES "^[0-9]+$" OR QB_UPD_PORT LESS 1 OR QB_UPD_PORT GREATER 65535)
  message(FATAL_ERROR "QB_UPD_PORT must be a port number (got '${QB_UPD_PORT}')")
endif()
string(LENGTH "${QB_UPD_PUBKEY}" pubkey_length)
if(NOT pubkey_length EQUAL 44 OR NOT QB_UPD_PUBKEY MATCHES "^[A-Za-z0-9+/]+=$")
  message(FATAL_ERROR "QB_UPD_PUBKEY must be the 44-character Base64 of 32 bytes")
endif()

# What scripts/package reads to refuse a test build: "release" or "test".
set(QB_UPD_BUILD_KIND release)
foreach(name HOST PORT PUBKEY SIGNER_THUMBPRINT SIGNER_ORG SIGNER_REGNO SIGNER_ISSUER)
  if(NOT "${QB_UPD_${name}}" STREQUAL "${QB_UPD_RELEASE_${name}}")
    set(QB_UPD_BUILD_KIND test)
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/update-build-kind.txt "${QB_UPD_BUILD_KIND}\n")
