# Fails when a lower layer includes a header of a higher one: the catalogue
# and the engine know nothing of the desktop program, and the desktop's jobs
# nothing of its window (what both need lives in desktop/jobs).
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

# Folder of the lower layer, then the include prefixes it may not use.
set(rules
  "catalogue|desktop/,engine/"
  "engine|desktop/"
  "desktop/jobs|desktop/window/")

set(failed "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE "," ";" forbidden "${forbidden}")
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.in)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS forbidden)
        if(line MATCHES "include[ \t]*[<\"]${prefix}")
          string(STRIP "${line}" line)
          list(APPEND failed "${source}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "A lower layer includes a higher one:\n  ${text}")
endif()
message(STATUS "Layers keep to their includes")
