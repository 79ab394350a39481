# What `cmake --install` gives a host developer beside the plug-in and the
# programs (whose install lines sit with their targets): the headers a host
# compiles against, the support library it links, a CMake package and a
# pkg-config file, the guide and the example host; on Windows the Qt and
# compiler runtime DLLs beside the plug-in. Then the packages: a Debian package
# on Linux, a zip on Windows (cpack --preset default / windows).
include(CMakePackageConfigHelpers)

# The headers: the page, listener and dialog-host interfaces, GetInterface and
# the exception family (a host throws NotFound), with every project header
# they include, found by following their #include lines. On Windows
# platform/win32.h includes the system's headers, so the Linux layer's
# declarations are not followed there.
set(QV_HOST_HEADER_ROOTS
  variable/dialog/Page.h variable/dialog/EventListener.h variable/dialog/DialogHost.h
  variable/dialog/GetInterface.h osdep/Exception.h)
set(pending ${QV_HOST_HEADER_ROOTS})
set(QV_HOST_HEADERS)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST QV_HOST_HEADERS)
    continue()
  endif()
  set(file "")
  foreach(root ${PROJECT_SOURCE_DIR}/source ${PROJECT_SOURCE_DIR})
    if(EXISTS ${root}/${header})
      set(file ${root}/${header})
      break()
    endif()
  endforeach()
  if(file STREQUAL "")
    message(FATAL_ERROR "an installed header includes ${header}, which is not in the project")
  endif()
  list(APPEND QV_HOST_HEADERS ${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${file} DESTINATION ${QV_INSTALL_INCLUDEDIR}/${folder})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(WIN32 AND included MATCHES "^platform/linux/")
      continue()
    endif()
    list(APPEND pending ${included})
  endforeach()
endwhile()

# The support library, which a host links for the exception types (NotFound)
# and the task-allocator strings; on Linux with the layer under it.
install(TARGETS qv_osdep ARCHIVE DESTINATION ${QV_INSTALL_LIBDIR})
if(WIN32)
  set(QV_KIT_SYSTEM_LIBS ole32 advapi32 shell32 user32)
else()
  install(TARGETS qv_platform ARCHIVE DESTINATION ${QV_INSTALL_LIBDIR})
  set(QV_KIT_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
endif()

# The CMake package: QvNetworkPage::Interfaces (headers, support library, Qt
# Widgets), QvNetworkPage::Plugin (the plug-in, IMPORTED_LOCATION its path) and
# the variables QvNetworkPage_PLUGIN, _TRANSLATIONS_DIR and _HELP_DIR.
set(QV_PLUGIN_FILE $<TARGET_FILE_NAME:qv_network_page>)
configure_package_config_file(cmake/QvNetworkPageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfig.cmake.configured
  INSTALL_DESTINATION ${QV_INSTALL_CMAKEDIR}
  PATH_VARS QV_INSTALL_INCLUDEDIR QV_INSTALL_LIBDIR QV_INSTALL_PLUGINDIR QV_INSTALL_TRANSLATIONSDIR
            QV_INSTALL_HELPDIR)
# The plug-in's file name is known at generation time.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfig.cmake
  INPUT ${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfig.cmake.configured)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfig.cmake
              ${PROJECT_BINARY_DIR}/kit/QvNetworkPageConfigVersion.cmake
        DESTINATION ${QV_INSTALL_CMAKEDIR})

# The pkg-config file, relative to its own folder so that the kit can be
# unpacked anywhere.
file(RELATIVE_PATH QV_PC_PREFIX /prefix/${QV_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" QV_PC_PREFIX "${QV_PC_PREFIX}")
if(WIN32)
  set(QV_PC_LIBS "-lqv_osdep -lole32 -ladvapi32 -lshell32 -luser32")
else()
  set(QV_PC_LIBS "-lqv_osdep -lqv_platform -pthread -ldl")
endif()
configure_file(cmake/qv-network-page.pc.in ${PROJECT_BINARY_DIR}/kit/qv-network-page.pc.configured @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/kit/qv-network-page.pc
  INPUT ${PROJECT_BINARY_DIR}/kit/qv-network-page.pc.configured)
install(FILES ${PROJECT_BINARY_DIR}/kit/qv-network-page.pc DESTINATION ${QV_INSTALL_PKGCONFIGDIR})

# The guide and the example host.
install(FILES docs/host-guide.md DESTINATION ${QV_INSTALL_DOCDIR})
install(DIRECTORY examples/minimal-host DESTINATION ${QV_INSTALL_DOCDIR}/examples)

# On Windows the DLLs the plug-in needs lie beside it, as the README's
# deployment table lists them: Qt's, the compiler's runtime and the Qt
# plug-ins for the platform and the native style.
if(WIN32)
  foreach(dll ${QV_QT_WINDOWS_DLLS})
    if(NOT dll MATCHES "Qt6Test")
      install(FILES ${dll} DESTINATION ${QV_INSTALL_PLUGINDIR})
    endif()
  endforeach()
  install(FILES ${QV_QT_WINDOWS_DIR}/plugins/platforms/qwindows.dll
          DESTINATION ${QV_INSTALL_PLUGINDIR}/platforms)
  install(FILES ${QV_QT_WINDOWS_DIR}/plugins/styles/qwindowsvistastyle.dll
          DESTINATION ${QV_INSTALL_PLUGINDIR}/styles)
endif()

# Packages. The Debian package's dependencies come from dpkg-shlibdeps; what a
# host needs to compile against the headers (Qt's development files) is
# recommended.
set(CPACK_PACKAGE_NAME qv-network-page)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "Quorvane Network page team <network-page@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Network page plug-in for the Wirebench variable-properties dialog, with its host kit")
set(CPACK_PACKAGE_DESCRIPTION
  "The Network page plug-in, the headers and support library a host compiles and links against, "
  "a CMake package and a pkg-config file, the reference host program qv-dialog-host and the "
  "event log reader qv-eventlog.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(QV_QT_MAJOR EQUAL 6)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-base-dev")
  else()
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qtbase5-dev")
  endif()
endif()
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
