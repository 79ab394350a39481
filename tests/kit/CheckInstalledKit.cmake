# Installs the build to PREFIX, checks where every file went, and builds the
# project in PROJECT against it (see CMakeLists.txt).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})

# Every file lies in one of the kit's folders, and nothing of the Linux layer
# reaches a Windows host.
string(REPLACE "," ";" folders "${FOLDERS}")
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(LENGTH installed count)
foreach(file ${installed})
  set(placed FALSE)
  foreach(folder ${folders})
    string(FIND "${file}" "${folder}/" at)
    if(at EQUAL 0)
      set(placed TRUE)
    endif()
  endforeach()
  if(NOT placed)
    message(FATAL_ERROR "installed outside the kit's folders: ${file}")
  endif()
  if(TOOLCHAIN AND file MATCHES "platform/linux")
    message(FATAL_ERROR "a Linux layer header is installed for Windows: ${file}")
  endif()
endforeach()
message(STATUS "${count} files installed in ${PREFIX}")

# The headers project: one translation unit per installed header.
set(configure ${CMAKE_COMMAND} -S ${PROJECT} -B ${WORK} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_CXX_COMPILER=${CXX} -DKIT_INCLUDE=${PREFIX}/${INCLUDEDIR})
if(TOOLCHAIN)
  # A cross build searches its find root only: the package is named directly,
  # as a host that cross-compiles names it.
  file(GLOB config ${PREFIX}/*/cmake/QvNetworkPage/QvNetworkPageConfig.cmake)
  get_filename_component(config ${config} DIRECTORY)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DQV_QT_WINDOWS_DIR=${QT_WINDOWS}
    -DQvNetworkPage_DIR=${config})
endif()
run(${configure})
message(STATUS "${output}")
run(${CMAKE_COMMAND} --build ${WORK})
message(STATUS "every installed header compiles alone")

# pkg-config says the same (Linux: the machine's pkg-config and Qt).
if(NOT TOOLCHAIN)
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${PKGCONFIGDIR})
  run(${PKG_CONFIG} --variable=plugin qv-network-page)
  string(STRIP "${output}" plugin)
  if(NOT EXISTS "${plugin}")
    message(FATAL_ERROR "pkg-config names the plug-in ${plugin}, which does not exist")
  endif()
  run(${PKG_CONFIG} --cflags --libs qv-network-page)
  string(STRIP "${output}" flags)
  string(REGEX MATCH "-I([^ ]*/${INCLUDEDIR})( |$)" include "${flags}")
  string(REGEX MATCH "-L([^ ]*) " libdir "${flags}")
  if(NOT EXISTS "${CMAKE_MATCH_1}/libqv_osdep.a" OR NOT flags MATCHES "-lqv_osdep"
     OR NOT include OR NOT EXISTS "${PREFIX}/${INCLUDEDIR}/variable/dialog/Page.h")
    message(FATAL_ERROR "pkg-config's flags lack the kit's headers or library: ${flags}")
  endif()
  message(STATUS "pkg-config: ${plugin}; ${flags}")
endif()
