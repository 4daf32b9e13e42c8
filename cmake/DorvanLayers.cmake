# The layers of src/, held by the compiler and checked in the build.
#
# dorvan_layer(NAME) adds the library folder src/NAME. The folders are added
# in the order of their layers: a target's code may include headers only from
# its own folder and from the folders of the libraries it links (directly, or
# through the PUBLIC links of those), and every such folder must have been
# added before it. So the order of the dorvan_layer() calls together with each
# folder's target_link_libraries is the one picture of the layering; a folder
# needs nothing else.
#
# Two things hold it:
#  - The include path. Each folder gets an include root of its own,
#    <build>/include_roots/NAME, holding one link, NAME -> src/NAME; every
#    library of the folder publishes that root and nothing else of src/. So
#    "display/data_item.h" is found only by code that links a library of
#    display, and an include of a folder the target does not link is not
#    found, however it is spelled (<...>, built by a macro, in a header of a
#    subfolder or in a .inc file).
#  - The files the compiler read. A spelling relative to the including file
#    ("../shell/regions.h") needs no include path, so after the libraries are
#    built, cmake/check_includes.cmake reads the dependencies the compiler
#    wrote for every object of src/ (ninja's deps log) and refuses any file
#    of a folder the object's target does not link, any header of a library
#    of its own or another folder that the target does not link (a header
#    named as a library's source file is that library's; the others are the
#    folder's shared headers), and any file under src/ that no target names
#    or reads. It runs only when a library or program of src/ was rebuilt.
#
# dorvan_check_layers(), once all folders are added, writes the table of the
# layers for both checks and checks that no folder links a later one, with
# the picture of the layers when one does (the README shows the same
# picture; a test keeps the two alike).

set(DORVAN_LAYERS "")
set(DORVAN_LAYERS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DORVAN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include_roots)

macro(dorvan_layer name)
  add_subdirectory(src/${name})
  list(APPEND DORVAN_LAYERS ${name})
  _dorvan_give_include_root(${name})
endmacro()

# The libraries and programs a folder defines.
function(_dorvan_folder_targets folder out)
  get_property(targets DIRECTORY ${DORVAN_SRC}/${folder} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "LIBRARY|EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every target of src/NAME gets the folder's include root: published by a
# library, private to a program. An include path into src/ (all of it, or a
# folder), as an include line of a folder's CMakeLists.txt may still give,
# is taken out again: it would let the compiler find what the links do not.
function(_dorvan_give_include_root name)
  set(root ${DORVAN_INCLUDE_ROOTS}/${name})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${name})
    file(CREATE_LINK ${DORVAN_SRC}/${name} ${root}/${name} SYMBOLIC)
  endif()
  _dorvan_folder_targets(${name} targets)
  foreach(target IN LISTS targets)
    set(taken_out "")
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${target} ${property})
      if(NOT dirs)
        continue()
      endif()
      set(kept "")
      foreach(dir IN LISTS dirs)
        set(into_src FALSE)
        if(NOT dir MATCHES "\\$<")
          cmake_path(IS_PREFIX DORVAN_SRC "${dir}" NORMALIZE into_src)
        endif()
        if(into_src)
          list(APPEND taken_out "${dir}")
        else()
          list(APPEND kept "${dir}")
        endif()
      endforeach()
      set_target_properties(${target} PROPERTIES ${property} "${kept}")
    endforeach()
    if(taken_out)
      list(REMOVE_DUPLICATES taken_out)
      message(WARNING "src/${name}: ${target} has ${taken_out} on its include path; dorvan_layer() gives it "
                      "the folder's own root instead and takes that out, so the line can go")
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${root})
    elseif(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${root})
    else()
      target_include_directories(${target} PUBLIC ${root})
    endif()
  endforeach()
endfunction()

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

# Writes each folder's targets, their files, the targets they see and the
# folders of those; checks the links now, and the includes in the build.
function(dorvan_check_layers)
  set(table "# Written by cmake/DorvanLayers.cmake: the layers as the build links them.\n")
  string(APPEND table "set(DORVAN_LAYERS \"${DORVAN_LAYERS}\")\n")
  set(objects "# Written by cmake/DorvanLayers.cmake: the objects of each target of src/.\n")
  set(checked_targets "")
  foreach(layer IN LISTS DORVAN_LAYERS)
    _dorvan_folder_targets(${layer} layer_targets)
    foreach(target IN LISTS layer_targets)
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
      string(APPEND table "set(DORVAN_LAYER_${target}_LINKS \"${visible}\")\n")
      string(APPEND table "set(DORVAN_LAYER_${target}_SEES \"${folders}\")\n")
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        string(APPEND objects "set(DORVAN_LAYER_${target}_OBJECTS \"$<TARGET_OBJECTS:${target}>\")\n")
        list(APPEND checked_targets ${target})
      endif()
    endforeach()
    string(APPEND table "set(DORVAN_LAYER_${layer}_TARGETS \"${layer_targets}\")\n")
  endforeach()
  set(table_file ${CMAKE_BINARY_DIR}/dorvan_layers.cmake)
  set(objects_file ${CMAKE_BINARY_DIR}/dorvan_layer_objects.cmake)
  # Rewritten only when it changes, so a configure alone does not run the check again.
  file(WRITE ${table_file}.new "${table}")
  configure_file(${table_file}.new ${table_file} COPYONLY)
  file(GENERATE OUTPUT ${objects_file} CONTENT "${objects}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table_file} -P ${DORVAN_LAYERS_CMAKE_DIR}/check_layers.cmake
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "The layering is broken:\n${output}")
  endif()

  # The includes, whenever a library or program of src/ was built again.
  set(check_includes
      ${CMAKE_COMMAND} -DTABLE=${table_file} -DOBJECTS=${objects_file} -DSRC=${DORVAN_SRC}
      -DROOTS=${DORVAN_INCLUDE_ROOTS} -DPROJECT=${PROJECT_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
      -DNINJA=${CMAKE_MAKE_PROGRAM} -P ${DORVAN_LAYERS_CMAKE_DIR}/check_includes.cmake)
  set(DORVAN_CHECK_INCLUDES ${check_includes} PARENT_SCOPE)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(stamp ${CMAKE_BINARY_DIR}/dorvan_includes_checked.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${check_includes}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${checked_targets} ${table_file} ${objects_file} ${DORVAN_LAYERS_CMAKE_DIR}/check_includes.cmake
      COMMENT "Checking the includes of src/ against the layers"
      VERBATIM)
    add_custom_target(dorvan_includes_checked ALL DEPENDS ${stamp})
  else()
    message(WARNING "The includes of src/ are checked against the layers only in a Ninja build")
  endif()
endfunction()
