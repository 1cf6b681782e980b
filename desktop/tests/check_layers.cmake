# Fails when a source includes a header of a folder its layer may not use.
# The layers, from the bottom up: the command-line words shared by all the
# programs; the catalogue; the engine; the desktop's
# jobs, then its Explorer integration, then its window; desktop/main.cpp on
# top, wiring them. A layer takes only from itself and the layers below it.
# The shell extension stands beside the desktop program: it takes the
# command-line words, the catalogue and, of the desktop, only the jobs' argument quoting, handle
# wrappers, archive recognition and drop-list reader, which it links.
# Tests and benchmarks drive every layer and take from any. A source in a
# folder no layer names fails too, so a new folder is given its place here.
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# Folder (the longest one that holds a source decides), then the include
# prefixes its sources may use; "*" takes any. Includes outside the
# repository's folders (system, libraries, generated headers) are not looked at.
set(layers
  "command_words|command_words/"
  "catalogue|command_words/,catalogue/"
  "engine|command_words/,catalogue/,engine/"
  "desktop/jobs|command_words/,catalogue/,engine/,desktop/jobs/"
  "desktop/integration|command_words/,catalogue/,engine/,desktop/jobs/,desktop/integration/"
  "desktop/window|command_words/,catalogue/,engine/,desktop/jobs/,desktop/integration/,desktop/window/"
  "desktop|command_words/,catalogue/,engine/,desktop/"
  "shellext|command_words/,catalogue/,shellext/,desktop/jobs/argument_quoting.h,desktop/jobs/win32_handles.h,desktop/jobs/archive_recognition.h,desktop/jobs/drop_list"
  "desktop/tests|*"
  "shellext/tests|*"
  "tests|*"
  "bench|*")
set(project_prefixes command_words/ catalogue/ engine/ desktop/ shellext/)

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

set(folders "")
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" parts "${layer}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  string(REPLACE "/" "_" key "${folder}")
  set(allowed_${key} ${allowed})
  list(APPEND folders ${folder})
endforeach()

set(failed "")
file(GLOB top RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS top)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^(\\.|build|dist)")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${entry}/*.h ${SOURCE_DIR}/${entry}/*.cpp ${SOURCE_DIR}/${entry}/*.in)
  foreach(source IN LISTS sources)
    # The layer: the longest listed folder that holds the source.
    set(layer "")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}" length)
      string(LENGTH "${layer}" best)
      string(FIND "${source}" "${folder}/" at)
      if(at EQUAL 0 AND length GREATER best)
        set(layer ${folder})
      endif()
    endforeach()
    if(layer STREQUAL "")
      list(APPEND failed "${source}: in no layer")
      continue()
    endif()
    string(REPLACE "/" "_" key "${layer}")
    if("*" IN_LIST allowed_${key})
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]*)")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      starts_with_one_of("${target}" "${project_prefixes}" ours)
      if(NOT ours)
        continue()
      endif()
      starts_with_one_of("${target}" "${allowed_${key}}" permitted)
      if(NOT permitted)
        string(STRIP "${line}" line)
        list(APPEND failed "${source} (${layer}): ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "A source includes what its layer may not use:\n  ${text}")
endif()
message(STATUS "Every layer keeps to its includes")
