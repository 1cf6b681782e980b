# Test helpers shared by every subsystem.
#
#   qb_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...>)
#     one GoogleTest executable registered with ctest; in the Windows build
#     ctest runs it under Wine (CMAKE_CROSSCOMPILING_EMULATOR) in the build's
#     own prefix, which the qb_wine_prefix fixture prepares once. Tests see
#     the Korean source texts (QB_LANG=ko) unless they choose another
#     language: set_property(TEST <name> APPEND PROPERTY ENVIRONMENT QB_LANG=..).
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
  add_test(NAME qb_wine_prefix
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-prefix ${CMAKE_BINARY_DIR}/wineprefix)
  set_tests_properties(qb_wine_prefix PROPERTIES FIXTURES_SETUP qb_wine)
else()
  find_package(GTest REQUIRED)
  set(QB_GTEST_LIBS GTest::gtest GTest::gtest_main)
endif()

function(qb_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${QB_GTEST_LIBS} Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QB_SOURCE_DIR=${CMAKE_SOURCE_DIR};QB_BINARY_DIR=${CMAKE_BINARY_DIR};QB_LANG=ko")
  if(QB_WINDOWS)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED qb_wine)
  endif()
endfunction()
