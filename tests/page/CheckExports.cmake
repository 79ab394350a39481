# Fails unless the plug-in's dynamic symbol table defines exactly the entry
# points and, beside them, only what the exception family shares with a host.
# Arguments: NM, LIBRARY, REQUIRED (comma-separated entry point names).
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(shared_types "qv::brel::exception::|qv::brel::osdep::(OSException|WinError|PosixError)(::|$| )")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* +[A-Za-z] +" "" name "${line}")
  if(name STREQUAL "" OR name MATCHES "^(_edata|_end|__bss_start|_init|_fini)$")
    continue()
  endif()
  if(name MATCHES "^(typeinfo for |typeinfo name for |vtable for )?(${shared_types})")
    continue()
  endif()
  # The sanitizer's type checks emit Qt's own type information as weak copies;
  # they are Qt's, merged with Qt's at load.
  if(name MATCHES "^typeinfo (name )?for Q[A-Za-z]*$")
    continue()
  endif()
  list(APPEND found "${name}")
endforeach()
list(SORT found)
string(REPLACE "," ";" expected "${REQUIRED}")
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: '${found}', expected: '${expected}'")
endif()
message(STATUS "exports: ${found}")
