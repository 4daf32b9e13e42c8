# The layers of src/, kept true by the build.
#
# dorvan_layer(NAME) adds the library folder src/NAME. The folders are added
# in the order of their layers: a folder's code may include headers only from
# its own folder and from the folders of the libraries its targets link
# (directly, or through the PUBLIC links of those), and every such folder
# must have been added before it. So the order of the dorvan_layer() calls
# together with each folder's target_link_libraries is the one picture of the
# layering; dorvan_check_layers() writes it down for the check that runs at
# configure time and as the test `Layers.IncludesFollowTheLinks`.

set(DORVAN_LAYERS "")

macro(dorvan_layer name)
  add_subdirectory(src/${name})
  list(APPEND DORVAN_LAYERS ${name})
endmacro()

# The folder under src/ of a target of ours, or "" for any other target.
function(_dorvan_target_folder target out)
  set(folder "")
  if(TARGET ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported)
      get_target_property(dir ${target} SOURCE_DIR)
      cmake_path(IS_PREFIX DORVAN_SRC "${dir}" NORMALIZE inside)
      if(inside)
        cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${DORVAN_SRC} OUTPUT_VARIABLE folder)
      endif()
    endif()
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Our targets whose headers `target` sees: those it links, and through them
# those they link PUBLIC. A link that carries no include paths
# ($<LINK_ONLY:...>, a PRIVATE link of a static library) is not followed.
function(_dorvan_visible_targets target out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(NOT direct)
    set(direct "")
  endif()
  set(seen "")
  set(queue ${direct})
  while(queue)
    list(POP_FRONT queue dep)
    if(dep MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET ${dep})
      continue()
    endif()
    _dorvan_target_folder(${dep} folder)
    if(folder STREQUAL "" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Writes each folder's targets, their files and the folders they may include
# from, then checks them once now; the same check runs as a test, so a wrong
# include added later fails the suite.
function(dorvan_check_layers)
  set(table "# Written by cmake/DorvanLayers.cmake: the layers as the build links them.\n")
  string(APPEND table "set(DORVAN_LAYERS \"${DORVAN_LAYERS}\")\n")
  foreach(layer IN LISTS DORVAN_LAYERS)
    get_property(targets DIRECTORY ${DORVAN_SRC}/${layer} PROPERTY BUILDSYSTEM_TARGETS)
    set(layer_targets "")
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "LIBRARY|EXECUTABLE")
        continue()
      endif()
      list(APPEND layer_targets ${target})
      _dorvan_visible_targets(${target} visible)
      set(folders ${layer})
      foreach(dep IN LISTS visible)
        _dorvan_target_folder(${dep} folder)
        list(APPEND folders ${folder})
      endforeach()
      list(REMOVE_DUPLICATES folders)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        set(sources "")
      endif()
      get_target_property(isources ${target} INTERFACE_SOURCES)
      if(isources)
        list(APPEND sources ${isources})
      endif()
      set(files "")
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${DORVAN_SRC}/${layer} NORMALIZE)
        list(APPEND files ${source})
      endforeach()
      string(APPEND table "set(DORVAN_LAYER_${target}_FOLDER \"${layer}\")\n")
      string(APPEND table "set(DORVAN_LAYER_${target}_FILES \"${files}\")\n")
      string(APPEND table "set(DORVAN_LAYER_${target}_SEES \"${folders}\")\n")
    endforeach()
    string(APPEND table "set(DORVAN_LAYER_${layer}_TARGETS \"${layer_targets}\")\n")
  endforeach()
  set(table_file ${CMAKE_BINARY_DIR}/dorvan_layers.cmake)
  file(WRITE ${table_file} "${table}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table_file} -DSRC=${DORVAN_SRC} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    RESULT_VARIABLE failed OUTPUT_VARIABLE picture ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "The layering is broken:\n${picture}${errors}")
  endif()
endfunction()
