# Settings of the Windows build (mingw-w64, tests under Wine).

# Every test executable runs under Wine with the build's own prefix.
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
    message(WARNING "Wine was not found: the Windows tests cannot run here")
  endif()
endif()

# GoogleTest built from source with the cross toolchain (the tests look for
# GTest::gtest and GTest::gmock).
if(QV_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest)
endif()
