# Windows build: static mingw-w64 programs over the library stack that
# scripts/build-win-deps leaves in QB_WIN_DEPS.
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Everything static: the shell extension is later copied alone into a per-user folder.
add_link_options(-static -static-libgcc -static-libstdc++)

enable_language(RC)

# The project version as the manifests and VERSIONINFO resources want it.
set(QB_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(QB_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

if(NOT QB_WIN_DEPS)
  set(QB_WIN_DEPS "$ENV{QB_WIN_DEPS}")
endif()
if(NOT QB_WIN_DEPS)
  # Not given: take the stack of the current recipe from the cache, building
  # it first when it is not there yet (a few minutes, once).
  message(STATUS "QB_WIN_DEPS not set; running scripts/build-win-deps")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-win-deps
                  OUTPUT_VARIABLE deps_output OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-win-deps failed")
  endif()
  string(REGEX REPLACE ".*\n" "" QB_WIN_DEPS "${deps_output}")
  set(QB_WIN_DEPS "${QB_WIN_DEPS}" CACHE PATH "Library stack from scripts/build-win-deps" FORCE)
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

# libcrypto alone: the updater's signature checks.
add_library(qb_libcrypto INTERFACE)
target_include_directories(qb_libcrypto INTERFACE "${QB_WIN_DEPS}/include")
target_link_libraries(qb_libcrypto INTERFACE "${QB_WIN_DEPS}/lib/libcrypto.a" bcrypt crypt32 ws2_32 advapi32 user32)

find_package(Threads REQUIRED)
