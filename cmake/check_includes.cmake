# cmake -DTABLE=dorvan_layers.cmake -DOBJECTS=dorvan_layer_objects.cmake -DSRC=src
#       -DROOTS=include_roots -DPROJECT=. -DBUILD=build -DNINJA=ninja -P check_includes.cmake
#
# Checks the files the compiler read for every object of src/, as ninja's
# deps log holds them, against the layers the build links (the tables
# DorvanLayers.cmake writes). For an object of target T in folder F, every
# file it read under src/, by whatever spelling or path, must be
#  - in a folder that T sees (F, or the folder of a library T links), and
#  - when it is a header of one library (named as one of its sources) or a
#    source of one, a file of T or of a library T links: a folder's shared
#    headers (named as no source) are for every target that sees the folder;
# and no object reads a file of this project outside src/ (a generated file
# of the build is fine). Every file under src/ but CMakeLists.txt and *.md
# must be read by some object or be a named source of a target (a header
# library's header that nothing includes yet), so that no stray header or
# .inc file escapes the check.
# Fails with one line per file that breaks a rule.
cmake_minimum_required(VERSION 3.25)
include(${TABLE})
include(${OBJECTS})

# Who owns each file: the target that compiles it, or whose source it is named for.
set(objects "")
foreach(layer IN LISTS DORVAN_LAYERS)
  foreach(target IN LISTS DORVAN_LAYER_${layer}_TARGETS)
    foreach(file IN LISTS DORVAN_LAYER_${target}_FILES)
      set_property(GLOBAL PROPERTY "owner:${file}" ${target})
      get_filename_component(ext ${file} LAST_EXT)
      if(NOT ext MATCHES "^\\.(h|hpp|inc)$")
        cmake_path(REPLACE_EXTENSION file LAST_ONLY ".h" OUTPUT_VARIABLE header)
        set_property(GLOBAL PROPERTY "owner:${header}" ${target})
      endif()
    endforeach()
    foreach(object IN LISTS DORVAN_LAYER_${target}_OBJECTS)
      cmake_path(RELATIVE_PATH object BASE_DIRECTORY ${BUILD} OUTPUT_VARIABLE node)
      cmake_path(NORMAL_PATH node)
      set_property(GLOBAL PROPERTY "target:${node}" ${target})
      list(APPEND objects ${node})
    endforeach()
  endforeach()
endforeach()

execute_process(COMMAND ${NINJA} -C ${BUILD} -t deps ${objects}
                RESULT_VARIABLE failed OUTPUT_VARIABLE deps ERROR_VARIABLE deps_errors)
if(failed)
  message(FATAL_ERROR "ninja -t deps failed: ${deps_errors}")
endif()

# Only the objects' lines and the project's files; the system's headers are
# by far the most lines and say nothing of the layers.
function(_escaped text out)
  string(REGEX REPLACE "([][+.*?()^$|\\\\{}])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
_escaped("${PROJECT}/" project_re)
_escaped("${ROOTS}/" roots_re)
string(REPLACE "\n" ";" lines "${deps}")
list(FILTER lines INCLUDE REGEX "(: #deps|: deps not found|^ *${project_re}|^ *${roots_re})")

set(errors "")
set(target "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*): deps not found")
    list(APPEND errors "${CMAKE_MATCH_1}: the build has no record of the files it read; build it again")
    set(target "")
    continue()
  endif()
  if(line MATCHES "^([^ ].*): #deps")
    get_property(target GLOBAL PROPERTY "target:${CMAKE_MATCH_1}")
    set(folder "${DORVAN_LAYER_${target}_FOLDER}")
    set(source "")
    continue()
  endif()
  if("${target}" STREQUAL "")
    continue()
  endif()
  string(STRIP "${line}" path)
  if(NOT IS_ABSOLUTE "${path}" OR path MATCHES "/\\.\\.?/")
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY ${BUILD} NORMALIZE)
  endif()
  # A folder's include root holds one link, NAME -> src/NAME.
  string(FIND "${path}" "${ROOTS}/" at_root)
  string(FIND "${path}" "${SRC}/" at_src)
  if(at_root EQUAL 0)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${ROOTS} OUTPUT_VARIABLE shown)
    if(shown MATCHES "^[^/]+/(.*)$")
      set(shown "${CMAKE_MATCH_1}")
    endif()
  elseif(at_src EQUAL 0)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${SRC} OUTPUT_VARIABLE shown)
  else()
    string(FIND "${path}" "${BUILD}/" at_build)
    if(NOT at_build EQUAL 0)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT} OUTPUT_VARIABLE outside)
      list(APPEND errors "src/${source} (${target}) reads ${outside}, which is outside src/")
    endif()
    continue()
  endif()
  if(source STREQUAL "")
    set(source "${shown}")
  endif()
  set_property(GLOBAL PROPERTY "reached:${shown}" TRUE)
  string(FIND "${shown}" "/" slash)
  if(slash EQUAL -1)
    list(APPEND errors "src/${source} (${target}) reads src/${shown}, which is in no library folder")
    continue()
  endif()
  string(SUBSTRING "${shown}" 0 ${slash} reached_folder)
  if(NOT reached_folder IN_LIST DORVAN_LAYER_${target}_SEES)
    list(APPEND errors "src/${source} (${target}) reads src/${shown}, but ${target} links nothing of src/${reached_folder}")
    continue()
  endif()
  get_property(owner GLOBAL PROPERTY "owner:${SRC}/${shown}")
  if(NOT "${owner}" STREQUAL "" AND NOT owner STREQUAL target AND NOT owner IN_LIST DORVAN_LAYER_${target}_LINKS)
    list(APPEND errors "src/${source} (${target}) reads src/${shown}, which is ${owner}'s, and ${target} does not link ${owner}")
  endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SRC} ${SRC}/*)
foreach(file IN LISTS files)
  if(file MATCHES "(^|/)CMakeLists\\.txt$" OR file MATCHES "\\.md$")
    continue()
  endif()
  get_property(reached GLOBAL PROPERTY "reached:${file}")
  get_property(listed GLOBAL PROPERTY "owner:${SRC}/${file}")
  if(NOT reached AND "${listed}" STREQUAL "")
    list(APPEND errors "src/${file}: no library or program of src/ names it or reads it, so nothing checks what it includes")
  endif()
endforeach()

if(errors)
  list(REMOVE_DUPLICATES errors)
  list(JOIN errors "\n" errors)
  message("${errors}\n")
  message("A target may read the files of its own folder and of the libraries it links (target_link_libraries); "
          "a header that no code of src/ includes yet is named among its library's sources.")
  message(FATAL_ERROR "A file of src/ reads across the layers.")
endif()
list(LENGTH objects count)
message("The files read by the ${count} objects of src/ keep to the layers.")
