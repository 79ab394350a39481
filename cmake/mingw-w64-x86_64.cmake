# The project's Windows build: 64-bit Windows with Debian's mingw-w64 (the
# POSIX-threads variant), Qt 6 for Windows from the machine's cache
# (scripts/qt-windows.sh makes it), and the results run under Debian's Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-plain.cmake)

# Qt for Windows: QV_QT_WINDOWS_DIR, else the folder scripts/qt-windows.sh
# makes. Its packages are found under the find root like the compiler's own
# libraries; Debian's Qt 6 supplies the host tools (moc, rcc, uic, lrelease).
if(NOT QV_QT_WINDOWS_DIR)
  if(DEFINED ENV{QV_QT_WINDOWS_DIR} AND NOT "$ENV{QV_QT_WINDOWS_DIR}" STREQUAL "")
    set(QV_QT_WINDOWS_DIR "$ENV{QV_QT_WINDOWS_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QV_QT_WINDOWS_DIR "$ENV{XDG_CACHE_HOME}/qv-network-page/qt6-mingw-6.4.2")
  else()
    set(QV_QT_WINDOWS_DIR "$ENV{HOME}/.cache/qv-network-page/qt6-mingw-6.4.2")
  endif()
endif()
set(QV_QT_WINDOWS_DIR "${QV_QT_WINDOWS_DIR}" CACHE PATH "Qt 6 for Windows (made by scripts/qt-windows.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_QT_WINDOWS_DIR)
list(PREPEND CMAKE_FIND_ROOT_PATH "${QV_QT_WINDOWS_DIR}")
list(PREPEND CMAKE_PREFIX_PATH "${QV_QT_WINDOWS_DIR}/lib/cmake")
set(QT_HOST_PATH /usr CACHE PATH "Qt host tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host tools' CMake packages")

# Wine runs the test executables. Debian installs its loader in Wine's library
# folder rather than on the PATH. cmake/Windows.cmake completes the emulator
# with the build's own Wine prefix.
find_program(QV_WINE64 NAMES wine64 wine
  PATHS /usr/lib/wine /usr/lib64/wine /usr/lib/x86_64-linux-gnu/wine
  NO_CMAKE_FIND_ROOT_PATH)
