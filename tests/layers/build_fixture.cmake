# cmake -DCASE=name -DFIXTURE=fixture -DCHEATS=cheats -DWORK=dir -DLAYERS=cmake
#       -DGENERATOR=Ninja -DMAKE_PROGRAM=ninja -DCXX=c++ [-DEXPECT=regex] -P build_fixture.cmake
#
# Copies the fixture and the files of cheats/CASE over it into WORK, then
# configures and builds it with the project's cmake/DorvanLayers.cmake.
# Without EXPECT the build must succeed; with it, the configure or the build
# must fail with output that matches EXPECT. WORK is removed either way.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(COPY ${FIXTURE}/ DESTINATION ${WORK}/source)
# File by file: file(COPY) would skip a file whose copy has the same time,
# as two files of one fresh checkout have.
file(GLOB_RECURSE cheats RELATIVE ${CHEATS}/${CASE} ${CHEATS}/${CASE}/*)
foreach(cheat IN LISTS cheats)
  get_filename_component(folder ${WORK}/source/${cheat} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${CHEATS}/${CASE}/${cheat} ${WORK}/source/${cheat})
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G ${GENERATOR}
          -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DDORVAN_CMAKE_DIR=${LAYERS}
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
                  RESULT_VARIABLE failed OUTPUT_VARIABLE built ERROR_VARIABLE built)
  string(APPEND output "${built}")
endif()
file(REMOVE_RECURSE ${WORK})

message("${output}")
if(NOT DEFINED EXPECT)
  if(failed)
    message(FATAL_ERROR "The fixture without a cheat should build, but it failed.")
  endif()
elseif(NOT failed)
  message(FATAL_ERROR "Case ${CASE}: the build should have refused it, but it succeeded.")
elseif(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "Case ${CASE}: the build failed, but not with the expected reason: ${EXPECT}")
endif()
