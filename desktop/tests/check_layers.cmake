# Fails when a source includes a header of a folder its layer may not use.
# The layers, from the bottom up: the command-line words shared by all the
# programs; the catalogue; the engine; the desktop's
# jobs, then its Explorer integration, then its window; the files directly
# in desktop/ (main.cpp) on top, wiring them. A layer takes only from itself
# and the layers below it.
# The shell extension stands beside the desktop program: it takes the
# command-line words, the catalogue and, of the desktop, only the jobs' argument quoting, handle
# wrappers, archive recognition and drop-list reader, which it links.
# Tests and benchmarks drive every layer and take from any; the scripts'
# build checks take nothing of the repository. A source in a
# folder no layer names fails too, so a new folder is given its place here.
# Within the layers, no two modules include each other: a module is a header
# with its sources (foo.h, foo.cpp, foo_win32.cpp, foo_posix.cpp,
# foo_windows.cpp) and the record its split sources share (foo_state.h).
# When each includes the other's header (from its header or its sources),
# what they share belongs in the lower one, or in a small third file named
# for what it is.
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# Folder, then what its sources may include: whole folders (ending in "/")
# and exact files; "*" takes any. A folder holds its subfolders' sources
# unless it ends in "/*", which holds only the files directly in it (so a
# new folder of the desktop has no row until it is given one); the longest
# row that holds a source decides. An empty allowance takes nothing of the
# repository. Each include is resolved as the compiler does, against the
# including file's folder first (quoted includes), then the repository root;
# one that names no file there and does not start with a layer's folder
# (system, libraries, generated headers) is not looked at.
set(layers
  "command_words|command_words/"
  "catalogue|command_words/,catalogue/"
  "engine|command_words/,catalogue/,engine/"
  "desktop/jobs|command_words/,catalogue/,engine/,desktop/jobs/"
  "desktop/integration|command_words/,catalogue/,engine/,desktop/jobs/,desktop/integration/"
  "desktop/window|command_words/,catalogue/,engine/,desktop/jobs/,desktop/integration/,desktop/window/"
  "desktop/*|command_words/,catalogue/,engine/,desktop/jobs/,desktop/integration/,desktop/window/"
  "shellext|command_words/,catalogue/,shellext/,desktop/jobs/argument_quoting.h,desktop/jobs/win32_handles.h,desktop/jobs/archive_recognition.h,desktop/jobs/full_path.h,desktop/jobs/drop_list.h"
  "desktop/tests|*"
  "shellext/tests|*"
  "tests|*"
  "bench|*"
  "scripts|")
set(project_prefixes command_words/ catalogue/ engine/ desktop/ shellext/)
set(source_globs *.c *.cc *.cpp *.cxx *.h *.hpp *.inl *.in)

# Sets `result` to the module of `path`: its folder and name without the
# extension, a platform suffix and a shared record's "_state".
function(module_of path result)
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME_WLE)
  string(REGEX REPLACE "_(win32|posix|windows)$" "" name "${name}")
  string(REGEX REPLACE "_state$" "" name "${name}")
  set(${result} "${folder}/${name}" PARENT_SCOPE)
endfunction()

# Sets `result` to TRUE when `text` begins with one of `prefixes`.
function(starts_with_one_of text prefixes result)
  foreach(prefix IN LISTS prefixes)
    string(FIND "${text}" "${prefix}" at)
    if(at EQUAL 0)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# Sets `result` to TRUE when `path` is one of the `allowed` files or lies in
# one of its folders.
function(allowed_by path allowed result)
  set(folders ${allowed})
  list(FILTER folders INCLUDE REGEX "/$")
  starts_with_one_of("${path}" "${folders}" in_folder)
  if(in_folder OR path IN_LIST allowed)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets `result` to the repository path `written` names when `source`
# includes it (`quoted`: in quotes, so the including file's folder is
# searched first), or to "" when it names nothing of the repository.
function(resolve_include source written quoted result)
  get_filename_component(folder "${source}" DIRECTORY)
  set(candidates "")
  if(quoted)
    list(APPEND candidates "${SOURCE_DIR}/${folder}/${written}")
  endif()
  list(APPEND candidates "${SOURCE_DIR}/${written}")
  foreach(candidate IN LISTS candidates)
    cmake_path(NORMAL_PATH candidate)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      file(RELATIVE_PATH path "${SOURCE_DIR}" "${candidate}")
      if(path MATCHES "^\\.\\./")
        set(path "")
      endif()
      set(${result} "${path}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # Names no file: taken from the root, as a header generated or not yet
  # written would be.
  cmake_path(SET path NORMALIZE "${written}")
  starts_with_one_of("${path}" "${project_prefixes}" ours)
  if(NOT ours)
    set(path "")
  endif()
  set(${result} "${path}" PARENT_SCOPE)
endfunction()

set(folders "")
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" parts "${layer}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  string(MAKE_C_IDENTIFIER "${folder}" key)
  set(allowed_${key} ${allowed})
  list(APPEND folders ${folder})
endforeach()

set(failed "")
set(modules "")
file(GLOB top RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS top)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^(\\.|build|dist)")
    continue()
  endif()
  list(TRANSFORM source_globs PREPEND "${SOURCE_DIR}/${entry}/" OUTPUT_VARIABLE globs)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${globs})
  foreach(source IN LISTS sources)
    # The layer: the longest listed folder that holds the source.
    get_filename_component(source_folder "${source}" DIRECTORY)
    set(layer "")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}" length)
      string(LENGTH "${layer}" best)
      if(folder MATCHES "^(.*)/\\*$")
        string(COMPARE EQUAL "${source_folder}" "${CMAKE_MATCH_1}" holds)
      else()
        string(FIND "${source}" "${folder}/" at)
        string(COMPARE EQUAL "${at}" "0" holds)
      endif()
      if(holds AND length GREATER best)
        set(layer ${folder})
      endif()
    endforeach()
    if(layer STREQUAL "")
      list(APPEND failed "${source}: in no layer")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${layer}" key)
    if("*" IN_LIST allowed_${key})
      continue()
    endif()
    module_of("${source}" module)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "include[ \t]*([<\"])([^>\"]*)")
        continue()
      endif()
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "\"" quoted)
      set(written "${CMAKE_MATCH_2}")
      resolve_include("${source}" "${written}" ${quoted} target)
      if(target STREQUAL "")
        continue()
      endif()
      module_of("${target}" included)
      if(NOT included STREQUAL module)
        if(NOT DEFINED uses_${module})
          list(APPEND modules "${module}")
          set(uses_${module} "")
        endif()
        if(NOT included IN_LIST uses_${module})
          list(APPEND uses_${module} "${included}")
          set(via_${module}+${included} "${source}")
        endif()
      endif()
      allowed_by("${target}" "${allowed_${key}}" permitted)
      if(NOT permitted)
        string(STRIP "${line}" line)
        if(NOT written STREQUAL target)
          string(APPEND line " (${target})")
        endif()
        list(APPEND failed "${source} (${layer}): ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Each pair once, named by the first source of either side that includes
# the other's header.
set(circles "")
foreach(module IN LISTS modules)
  foreach(included IN LISTS uses_${module})
    if(module STRLESS included AND DEFINED uses_${included} AND module IN_LIST uses_${included})
      list(APPEND circles
           "${module} and ${included} include each other (${via_${module}+${included}}, ${via_${included}+${module}})")
    endif()
  endforeach()
endforeach()

set(text "")
if(failed)
  list(JOIN failed "\n  " lines)
  string(APPEND text "A source includes what its layer may not use:\n  ${lines}\n")
endif()
if(circles)
  list(JOIN circles "\n  " lines)
  string(APPEND text "Two modules take names from each other:\n  ${lines}\n")
endif()
if(NOT text STREQUAL "")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "Every layer keeps to its includes, and no two modules include each other")
