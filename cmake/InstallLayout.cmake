# Where `cmake --install` puts the kit, relative to the prefix. Included before
# the targets are made, so that their install lines and the reference host's
# search for its page and translations use the same folders.
#
#   bin/                                  qv-dialog-host, qv-eventlog (on Windows also the
#                                         plug-in DLL with the Qt and compiler runtime DLLs
#                                         beside it, as a Windows host deploys them)
#   lib/qv-network-page/plugins/          the plug-in (Linux), a folder of its own
#   lib/qv-network-page/                  the support library a host links (static)
#   include/qv-network-page/              the headers a host compiles against
#   lib/cmake/QvNetworkPage/              find_package(QvNetworkPage)
#   lib/pkgconfig/qv-network-page.pc      the same for pkg-config
#   share/qv-network-page/translations/   the page's translations (.qm)
#   share/qv-network-page/help/           the page's help topic
#   share/doc/qv-network-page/            the host developer's guide and the example host
include(GNUInstallDirs)

set(QV_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
set(QV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qv-network-page)
if(WIN32)
  set(QV_INSTALL_PLUGINDIR ${QV_INSTALL_BINDIR})
else()
  set(QV_INSTALL_PLUGINDIR ${QV_INSTALL_LIBDIR}/plugins)
endif()
set(QV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qv-network-page)
set(QV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/QvNetworkPage)
set(QV_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QV_INSTALL_TRANSLATIONSDIR ${CMAKE_INSTALL_DATADIR}/qv-network-page/translations)
set(QV_INSTALL_HELPDIR ${CMAKE_INSTALL_DATADIR}/qv-network-page/help)
set(QV_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/qv-network-page)

# qv_install_relative(VAR DIR): DIR (below the prefix) as seen from bin/, for
# programs that find their files relative to themselves wherever the kit is
# unpacked.
function(qv_install_relative var dir)
  file(RELATIVE_PATH relative /prefix/${QV_INSTALL_BINDIR} /prefix/${dir})
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(${var} ${relative} PARENT_SCOPE)
endfunction()
