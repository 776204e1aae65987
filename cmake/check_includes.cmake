# Fails when a file under ROOT/<folder>/ includes "<other>/..." of a core folder that the table
# in layering.cmake does not allow it: cmake -DROOT=<core/src> -P check_includes.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layering.cmake)

set(against "")
foreach(folder IN LISTS KELVARO_CORE_FOLDERS)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND KELVARO_CORE_FOLDERS ${target} is_core)
      list(FIND KELVARO_LAYER_${folder} ${target} allowed)
      if(is_core GREATER -1 AND allowed EQUAL -1)
        file(RELATIVE_PATH shown ${ROOT} ${file})
        string(APPEND against "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(against)
  message(FATAL_ERROR "Includes that run against the layering:\n${against}")
endif()
