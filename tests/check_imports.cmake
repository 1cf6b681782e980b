# Fails when a program imports a DLL that Windows does not provide, such as
# the mingw runtime (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll): the programs ship without any DLL beside them.
#   cmake -DOBJDUMP=<objdump> -DFILES=<a;b;...> -P check_imports.cmake
# A new system DLL that the code starts to use belongs in the list below.
cmake_minimum_required(VERSION 3.25)
set(system_dlls
  advapi32 bcrypt comctl32 comdlg32 crypt32 dwmapi gdi32 gdiplus imm32 kernel32
  msvcrt ntdll ole32 oleaut32 propsys rpcrt4 secur32 setupapi shcore shell32
  shlwapi urlmon user32 userenv uxtheme version virtdisk winhttp wininet
  winmm wintrust ws2_32)

set(failed "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    list(APPEND failed "${file}: missing")
    continue()
  endif()
  execute_process(COMMAND ${OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(APPEND failed "${file}: objdump failed")
    continue()
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    string(REGEX REPLACE "\\.dll$" "" base "${lower}")
    list(APPEND names "${name}")
    if(NOT base IN_LIST system_dlls AND NOT base MATCHES "^api-ms-win-")
      list(APPEND failed "${file}: imports ${name}")
    endif()
  endforeach()
  get_filename_component(short "${file}" NAME)
  message(STATUS "${short}: ${names}")
endforeach()

if(failed)
  list(JOIN failed "\n  " text)
  message(FATAL_ERROR "non-system imports:\n  ${text}")
endif()
