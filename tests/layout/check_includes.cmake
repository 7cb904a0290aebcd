# Reads every #include "folder/..." of the core and the front ends and fails,
# naming the file and the include, when a file reaches a folder it may not
# see. Layers run from the bottom up; a folder sees its own files and every
# layer below its own, never its own layer's other folders nor anything above.
#
#   platform      the operating system behind small interfaces
#   candidates    the Trim routines and the interface through which they register
#   catalogue     the registry, its names and order, the selection
#   report,sysinfo   report lines and results files; the system's description
#   benchmark     workloads, timing, spread; sees report for its lines
#   validation    the suite; sees benchmark for the shared generator
#   shell         the main form and its commands
#   app           the front ends and the results tool
#
# Usage: cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(layers platform candidates catalogue report,sysinfo benchmark validation shell app)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes.cmake needs -DSOURCE_DIR=<source tree>")
endif()

set(rank 0)
foreach(layer IN LISTS layers)
  # A layer of several folders is written "a,b": each gets the same rank.
  string(REPLACE "," ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_of_${folder} ${rank})
    list(APPEND all_folders ${folder})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
string(REPLACE ";" " < " order_text "${layers}")

set(problems "")
foreach(folder IN LISTS all_folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.S"
       "${SOURCE_DIR}/${folder}/*.inc")
  foreach(source IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX REPLACE "/.*" "" target "${included}")
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED rank_of_${target})
        string(APPEND problems "  ${source} includes \"${included}\": ${target}/ is no folder of the layers\n")
      elseif(NOT rank_of_${target} LESS rank_of_${folder})
        string(APPEND problems "  ${source} includes \"${included}\": ${folder}/ may not see ${target}/\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that point up or across the layers (${order_text}; "
                      "folders of one layer do not see each other):\n${problems}")
endif()
message(STATUS "Every include points down the layers: ${order_text}")
