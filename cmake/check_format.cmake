# Fails, naming each file, when a C++ file is not formatted as the style file says:
#   cmake -DROOT=<source dir> -DSTYLE=<.clang-format> -DCLANG_FORMAT=<program> -P check_format.cmake
# The files are the *.cpp and *.hpp that git tracks under ROOT, or FILES when it is given (the
# check's own test plants a file there). Outside a git checkout nothing is tracked: the check
# says so and checks nothing, which its test reports as skipped.

cmake_policy(VERSION 3.25)

if(DEFINED FILES)
  set(files ${FILES})
else()
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${ROOT} rev-parse --is-inside-work-tree
                    OUTPUT_VARIABLE inside OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT inside STREQUAL "true")
    message("${ROOT} is not a git checkout, so no file is tracked: nothing to check")
    return()
  endif()
  execute_process(COMMAND ${GIT} -C ${ROOT} ls-files -- *.cpp *.hpp
                  OUTPUT_VARIABLE listed RESULT_VARIABLE listing_failed)
  if(listing_failed)
    message(FATAL_ERROR "git cannot list the tracked files of ${ROOT}")
  endif()
  string(REPLACE "\n" ";" files "${listed}")
  list(FILTER files EXCLUDE REGEX "^$")
endif()
if(NOT files)
  return()
endif()

find_program(FORMATTER NAMES ${CLANG_FORMAT} clang-format)
if(NOT FORMATTER)
  message(FATAL_ERROR "clang-format is missing (Debian's package clang-format)")
endif()
execute_process(COMMAND ${FORMATTER} --dry-run --Werror --style=file:${STYLE} ${files}
                WORKING_DIRECTORY ${ROOT}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(NOT failed)
  return()
endif()

# clang-format names the file in each of its complaints ("file:line:column: error: ...").
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" complaints
       "${output}")
set(misformatted "")
foreach(complaint IN LISTS complaints)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${complaint}")
  list(APPEND misformatted ${file})
endforeach()
list(REMOVE_DUPLICATES misformatted)
if(NOT misformatted)
  message(FATAL_ERROR "clang-format failed:\n${output}")
endif()
# Indented, so that the message keeps one file to a line.
list(JOIN misformatted "\n  " shown)
message(FATAL_ERROR "Not clang-formatted (clang-format -i mends each):\n  ${shown}")
