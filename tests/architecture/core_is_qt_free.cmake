# Fails when a file of the core includes a Qt header: the core is built
# and tested without Qt, and the Windows programs have none to link.
# Run with -DCORE_DIR=<src/core>.
file(GLOB_RECURSE sources "${CORE_DIR}/*.h" "${CORE_DIR}/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]*|Qt[A-Za-z]*/[^>\"]*|q[a-z]+\\.h)[>\"]")
  if(includes)
    list(APPEND offenders "${source}: ${includes}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" shown)
  message(FATAL_ERROR "Qt headers in the core:\n${shown}")
endif()
list(LENGTH sources count)
message(STATUS "${count} core files, none includes Qt")
