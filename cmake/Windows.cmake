# Settings of the Windows build (mingw-w64, Qt 6 for Windows, tests under Wine).

# Every test executable runs under Wine with the build's own prefix; the
# runner script holds every Wine setting.
if(CMAKE_CROSSCOMPILING)
  if(NOT QV_WINE64)
    find_program(QV_WINE64 NAMES wine64 wine
      PATHS /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine
      NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(QV_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${QV_WINE64} ${CMAKE_BINARY_DIR}/wineprefix)
  else()
    message(FATAL_ERROR "Wine was not found: the Windows tests cannot run (install wine64)")
  endif()
endif()

# The compiler's runtime (libstdc++, libgcc, winpthread) is linked into every
# executable and DLL, so that nothing needs the toolchain's DLLs; except into
# what links Qt (marked by qv_windows_uses_qt): Qt's DLLs use the runtime DLLs,
# and a process that holds Qt then holds one C++ runtime, shared by the host,
# the plug-in and Qt, which exceptions and allocations cross.
foreach(flag -static -static-libgcc -static-libstdc++)
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QV_SHARED_RUNTIME>>>:${flag}>")
endforeach()

# The runtime DLLs that Qt and the targets that link it need, and the Qt
# plug-ins a widget program loads (the platforms and the Windows style).
set(QV_MINGW_RUNTIME_DLLS
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)

# Stops the configuration when Qt for Windows is not where the toolchain
# looks for it.
function(qv_find_windows_qt)
  if(NOT EXISTS "${QV_QT_WINDOWS_DIR}/.qv-qt-windows")
    message(FATAL_ERROR "Qt for Windows is not in ${QV_QT_WINDOWS_DIR}: make it with "
      "scripts/qt-windows.sh (or set QV_QT_WINDOWS_DIR to a folder it made)")
  endif()
  set(QV_QT_WINDOWS_DLLS
    ${QV_QT_WINDOWS_DIR}/bin/Qt6Core.dll ${QV_QT_WINDOWS_DIR}/bin/Qt6Gui.dll
    ${QV_QT_WINDOWS_DIR}/bin/Qt6Widgets.dll ${QV_QT_WINDOWS_DIR}/bin/Qt6Test.dll
    ${QV_MINGW_RUNTIME_DLLS} PARENT_SCOPE)
  set(QV_QT_WINDOWS_PLUGINS
    platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
    styles/qwindowsvistastyle.dll PARENT_SCOPE)
endfunction()

# qv_windows_uses_qt(TARGET): the target links the compiler's runtime DLLs,
# and the Qt DLLs, the runtime DLLs and the Qt plug-ins are put beside it, as
# a Windows host deploys them, so that it runs from its own folder.
function(qv_windows_uses_qt target)
  set_target_properties(${target} PROPERTIES QV_SHARED_RUNTIME ON)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE" AND NOT type STREQUAL "SHARED_LIBRARY")
    return()
  endif()
  # One copy per folder, however many targets are built there.
  set(folder ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "qv_qt_runtime_${folder}" deployer)
  if(NOT TARGET ${deployer})
    set(outputs)
    foreach(dll ${QV_QT_WINDOWS_DLLS})
      get_filename_component(name ${dll} NAME)
      add_custom_command(OUTPUT ${folder}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${folder}/${name}
        DEPENDS ${dll} VERBATIM)
      list(APPEND outputs ${folder}/${name})
    endforeach()
    foreach(plugin ${QV_QT_WINDOWS_PLUGINS})
      get_filename_component(subfolder ${plugin} DIRECTORY)
      add_custom_command(OUTPUT ${folder}/${plugin}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/${subfolder}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QV_QT_WINDOWS_DIR}/plugins/${plugin}
                ${folder}/${plugin}
        DEPENDS ${QV_QT_WINDOWS_DIR}/plugins/${plugin} VERBATIM)
      list(APPEND outputs ${folder}/${plugin})
    endforeach()
    add_custom_target(${deployer} DEPENDS ${outputs})
  endif()
  add_dependencies(${target} ${deployer})
endfunction()

# GoogleTest built from source with the cross toolchain (the tests look for
# GTest::gtest and GTest::gmock).
if(QV_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest)
endif()
