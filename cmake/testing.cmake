# Test helpers shared by every subsystem.
#
#   qb_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...> [RUNNER <command...>])
#     one GoogleTest executable registered with ctest (run as
#     `<command...> <program>` when a RUNNER is given). Tests see the Korean
#     source texts (QB_LANG=ko) unless they choose another language:
#     set_property(TEST <name> APPEND PROPERTY ENVIRONMENT QB_LANG=..).
#
# Environment of every qb_add_gtest test:
#   QB_SOURCE_DIR, QB_BINARY_DIR  the source tree and this build's folder
#   QB_ARC_EXE                    the built quorbit-arc (quorbit-arc.exe on Windows)
#   QB_WINE_RUN                   scripts/wine-run in the Windows build, empty natively
#   QB_INSTALLED_DIR              Windows build only: the installed layout (below)
#   ASAN_OPTIONS                  natively: leak detection on, and exit code 86 for
#                                 a leak or any other sanitizer finding, in the test
#                                 and in every engine it starts (the engine's own
#                                 failures end with 1, which would hide a leak)
#
# Installed layout (Windows build, cmake/installed_layout.cmake): target
# qb_installed_layout copies the programs into <build>/installed as
# scripts/package ships them: quorbit-zip.exe, bin\quorbit-arc.exe,
# resources\quorbit-shellext.dll and the files of resources/. End-to-end
# tests under Wine run the programs from there, so that the desktop program
# finds its engine, icon and shell extension where an installed one does:
#   add_dependencies(<test> qb_installed_layout)
# and read QB_INSTALLED_DIR. A test that changes files beside the programs
# (markers, settings files) copies the layout into a folder of its own first.
#
# Running the engine from a test:
#   - A test program (gtest) starts QB_ARC_EXE directly on both builds. In the
#     Windows build the test itself runs inside Wine, so it starts the .exe
#     with CreateProcessW like any Windows program; the Unix paths in these
#     variables work there because Wine resolves "/..." through drive Z:.
#     engine/tests/run_engine.h wraps this for both builds.
#   - A host-side script or command (bash, cmake -P, a native program) runs
#     `$QB_WINE_RUN $QB_ARC_EXE args...`: QB_WINE_RUN is empty natively and
#     starts the Windows program under Wine in this build's prefix otherwise
#     (engine/tests/run_engine.cpp reads the same wrapper from QB_ARC_RUNNER).
#
# Windows build: ctest runs every test executable through
# CMAKE_CROSSCOMPILING_EMULATOR (scripts/wine-run) in the Wine prefix
# <build>/wineprefix, with WINEDEBUG=-all and an X display of a private Xvfb.
# Tests added with add_test directly set FIXTURES_REQUIRED qb_wine, which
# prepares both before the first test and stops them after the last.
set(QB_INSTALLED_DIR ${CMAKE_BINARY_DIR}/installed)
if(NOT QB_BUILD_TESTS)
  function(qb_add_gtest)
  endfunction()
  return()
endif()

enable_testing()

if(QB_WINDOWS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QB_GTEST_LIBS GTest::gtest GTest::gtest_main)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(QB_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run)
  # The prefix (fonts included), its wineserver and the display, once per
  # ctest run; the one wineserver serves every test's programs, and it and
  # Xvfb stop after the last test that needs them.
  add_test(NAME qb_wine_prefix
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix --serve ${CMAKE_BINARY_DIR}/wineprefix)
  add_test(NAME qb_wine_display
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb start ${CMAKE_BINARY_DIR}/xvfb)
  set_tests_properties(qb_wine_prefix qb_wine_display PROPERTIES FIXTURES_SETUP qb_wine)
  add_test(NAME qb_wine_shutdown
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix --stop ${CMAKE_BINARY_DIR}/wineprefix)
  add_test(NAME qb_wine_display_stop
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/xvfb stop ${CMAKE_BINARY_DIR}/xvfb)
  set_tests_properties(qb_wine_shutdown qb_wine_display_stop PROPERTIES FIXTURES_CLEANUP qb_wine)
  # The display goes only after Wine's processes have gone.
  set_tests_properties(qb_wine_display_stop PROPERTIES DEPENDS qb_wine_shutdown)
else()
  find_package(GTest REQUIRED)
  set(QB_GTEST_LIBS GTest::gtest GTest::gtest_main)
  set(QB_WINE_RUN "")
endif()
if(QB_WINDOWS)
  set(QB_SANITIZER_ENV "")
else()
  set(QB_SANITIZER_ENV ";ASAN_OPTIONS=detect_leaks=1:exitcode=86")
endif()

function(qb_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;RUNNER" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${QB_GTEST_LIBS} Threads::Threads)
  # Tests may run the engine, so it is built with them.
  add_dependencies(${T_NAME} quorbit-arc)
  if(T_RUNNER)
    add_test(NAME ${T_NAME} COMMAND ${T_RUNNER} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT
    "QB_SOURCE_DIR=${CMAKE_SOURCE_DIR};QB_BINARY_DIR=${CMAKE_BINARY_DIR};QB_LANG=ko;QB_ARC_EXE=$<TARGET_FILE:quorbit-arc>;QB_WINE_RUN=${QB_WINE_RUN}${QB_SANITIZER_ENV}")
  if(QB_WINDOWS)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED qb_wine)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT "QB_INSTALLED_DIR=${QB_INSTALLED_DIR}")
  endif()
endfunction()
