# Windows build: static mingw-w64 programs over the library stack that
# scripts/build-win-deps leaves in QB_WIN_DEPS.
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Everything static: the shell extension is later copied alone into a per-user folder.
add_link_options(-static -static-libgcc -static-libstdc++)

if(NOT QB_WIN_DEPS)
  set(QB_WIN_DEPS "$ENV{QB_WIN_DEPS}")
endif()
if(NOT QB_WIN_DEPS OR NOT EXISTS "${QB_WIN_DEPS}/lib/libarchive.a")
  message(FATAL_ERROR "QB_WIN_DEPS must name the folder built by scripts/build-win-deps (got '${QB_WIN_DEPS}')")
endif()

add_library(qb_libarchive INTERFACE)
target_include_directories(qb_libarchive INTERFACE "${QB_WIN_DEPS}/include")
target_compile_definitions(qb_libarchive INTERFACE LIBARCHIVE_STATIC)
target_link_libraries(qb_libarchive INTERFACE
  "${QB_WIN_DEPS}/lib/libarchive.a"
  "${QB_WIN_DEPS}/lib/libcrypto.a"
  "${QB_WIN_DEPS}/lib/libzstd.a"
  "${QB_WIN_DEPS}/lib/liblzma.a"
  "${QB_WIN_DEPS}/lib/liblz4.a"
  "${QB_WIN_DEPS}/lib/libbz2.a"
  "${QB_WIN_DEPS}/lib/libz.a"
  bcrypt crypt32 ws2_32 advapi32 user32)

find_package(Threads REQUIRED)
