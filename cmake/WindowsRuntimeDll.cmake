# qv_network_page_runtime.dll: the runtime binding's sources built into a DLL
# with the support library, so that the Windows build ships the plug-in's
# C exports (SetWBRTModule) under their undecorated names.
file(GLOB QV_RUNTIME_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/runtime/*.cpp)
if(QV_RUNTIME_SOURCES)
  add_library(qv_network_page_runtime SHARED ${QV_RUNTIME_SOURCES})
  target_link_libraries(qv_network_page_runtime PRIVATE qv_osdep)
  # A Windows DLL carries no "lib" prefix; no import library is needed, the
  # host loads the DLL by name.
  set_target_properties(qv_network_page_runtime PROPERTIES PREFIX "" IMPORT_PREFIX "")
endif()
