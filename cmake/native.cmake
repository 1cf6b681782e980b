# Native build: the portable parts against the distribution's libraries.
add_compile_options(-Wall -Wextra)
if(QB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
add_library(qb_libarchive INTERFACE)
target_link_libraries(qb_libarchive INTERFACE PkgConfig::LIBARCHIVE)

# libcrypto alone: the updater's signature checks.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
add_library(qb_libcrypto INTERFACE)
target_link_libraries(qb_libcrypto INTERFACE OpenSSL::Crypto)

find_package(Threads REQUIRED)
