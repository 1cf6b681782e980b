# check_layers.cmake against small trees of one source each, or a few: every
# include a layer may make passes, every one it may not (a higher layer, the
# shell extension taking more of the desktop than it links, a folder in no
# layer, two modules that include each other) fails and is named, however
# the include is written (relative to the including file, in angle brackets)
# and whatever kind of C or C++ file makes it.
#   cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<empty folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Source, the header it includes (as written: in quotes, or in angle
# brackets when it starts with "<"), whether the check must refuse it, and
# the headers that stand in the tree (empty files; a header not there is
# named by its path from the root). A tree of several sources lists them
# joined by "+", and their headers the same way, the n-th source including
# the n-th header; the first source must be named.
set(cases
  "catalogue/a.cpp|catalogue/translator.h|pass"
  "catalogue/a.cpp|engine/paths.h|fail"
  "engine/readers/a.cpp|engine/paths.h|pass"
  "engine/a.cpp|desktop/jobs/utf8.h|fail"
  "engine/a.h|shellext/bounded_copy.h|fail"
  "desktop/jobs/a.cpp|engine/entry_names.h|pass"
  "desktop/jobs/a.h|desktop/integration/system_integration.h|fail"
  "desktop/jobs/a.cpp|desktop/window/main_window.h|fail"
  "desktop/integration/a.cpp|desktop/jobs/utf8.h|pass"
  "desktop/integration/a_win32.cpp|desktop/window/updater_close_window.h|fail"
  "desktop/window/a.cpp|desktop/integration/updater_start.h|pass"
  "desktop/window/a.cpp|shellext/module_state.h|fail"
  "desktop/main.cpp|desktop/window/main_window.h|pass"
  "shellext/a.cpp|desktop/jobs/argument_quoting.h|pass"
  "shellext/a.cpp|desktop/jobs/win32_handles.h|pass"
  "shellext/a.cpp|desktop/jobs/archive_recognition.h|pass"
  "shellext/a.cpp|desktop/jobs/drop_list.h|pass"
  "shellext/a.cpp|desktop/jobs/drop_list_reader.h|fail"
  "shellext/a.cpp|desktop/jobs/full_path.hpp|fail"
  "shellext/a.cpp|desktop/jobs/utf8.h|fail"
  "shellext/a.cpp|desktop/integration/integration_paths.h|fail"
  "shellext/a.cpp|desktop/window/main_window.h|fail"
  "shellext/a.cpp|engine/paths.h|fail"
  "shellext/tests/a_test.cpp|desktop/jobs/win32_handles.h|pass"
  "desktop/tests/a_test.cpp|desktop/window/main_window.h|pass"
  "newfolder/a.cpp|catalogue/translator.h|fail"
  "desktop/a.cpp|desktop/jobs/utf8.h|pass"
  "desktop/newfolder/a.cpp|catalogue/translator.h|fail"
  "desktop/main.cpp|desktop/tests/engine_test_support.h|fail"
  "desktop/jobs/engine_runner.cpp|../window/main_window_run.h|fail|desktop/window/main_window_run.h"
  "engine/extract.cpp|../desktop/jobs/extract_journal.h|fail|desktop/jobs/extract_journal.h"
  "desktop/window/a.cpp|../jobs/utf8.h|pass|desktop/jobs/utf8.h"
  "engine/readers/a.cpp|../paths.h|pass|engine/paths.h"
  "engine/readers/a.cpp|../../desktop/jobs/utf8.h|fail|desktop/jobs/utf8.h"
  "catalogue/a.cpp|<engine/paths.h>|fail"
  "engine/a.hpp|desktop/jobs/utf8.h|fail"
  "engine/a.c|desktop/jobs/utf8.h|fail"
  "engine/a.cc|desktop/jobs/utf8.h|fail"
  "engine/a.cxx|desktop/jobs/utf8.h|fail"
  "engine/a.inl|desktop/jobs/utf8.h|fail"
  "scripts/win-deps/a.c|<archive.h>|pass"
  "scripts/win-deps/a.c|engine/paths.h|fail"
  "desktop/jobs/a.cpp+desktop/jobs/b_win32.cpp|desktop/jobs/b.h+desktop/jobs/a.h|fail"
  "engine/a.h+engine/b_posix.cpp|engine/b.h+engine/a.h|fail"
  "engine/a.cpp+engine/b.cpp|b.h+a.h|fail|engine/a.h+engine/b.h"
  "shellext/a_windows.cpp+shellext/b.h|shellext/b.h+shellext/a.h|fail"
  "desktop/window/a_win32.cpp+desktop/window/b.cpp|desktop/window/b.h+desktop/window/c.h|pass"
  "engine/a.cpp+engine/a_win32.cpp|engine/a.h+engine/a.h|pass"
  "desktop/jobs/a_win32.cpp+desktop/jobs/a_state.h|desktop/jobs/a_state.h+desktop/jobs/a.h|pass"
  "engine/a.cpp+engine/b.cpp|engine/a_rules.h+engine/a.h|pass"
  "desktop/window/x.cpp+desktop/jobs/y.cpp|desktop/jobs/y.h+desktop/jobs/x.h|pass"
  "desktop/tests/a_test.cpp+desktop/tests/b.h|desktop/tests/b.h+desktop/tests/a_test.h|pass")

set(wrong "")
set(number 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 sources)
  list(GET parts 1 headers)
  list(GET parts 2 expected)
  set(present "")
  list(LENGTH parts fields)
  if(fields GREATER 3)
    list(GET parts 3 present)
    string(REPLACE "+" ";" present "${present}")
  endif()
  string(REPLACE "+" ";" sources "${sources}")
  string(REPLACE "+" ";" headers "${headers}")
  list(GET sources 0 source)
  string(REPLACE ";" ", " header "${headers}")
  math(EXPR number "${number} + 1")
  set(tree ${WORK_DIR}/case${number})
  file(REMOVE_RECURSE ${tree})
  foreach(file IN LISTS present)
    file(WRITE ${tree}/${file} "")
  endforeach()
  list(LENGTH sources count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE ${last})
    list(GET sources ${at} file)
    list(GET headers ${at} included)
    if(NOT included MATCHES "^<")
      set(included "\"${included}\"")
    endif()
    # A system include and a generated one beside it are never looked at.
    file(WRITE ${tree}/${file} "#include <windows.h>\n#include \"generated.h\"\n  #  include ${included}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "pass" AND NOT result EQUAL 0)
    list(APPEND wrong "${source} including ${header} was refused:\n${output}")
  elseif(expected STREQUAL "fail" AND (result EQUAL 0 OR NOT output MATCHES "${source}"))
    list(APPEND wrong "${source} including ${header} was not refused by name:\n${output}")
  endif()
endforeach()

if(wrong)
  list(JOIN wrong "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "The layer check passes and refuses what it should")
