# Installs the build into a stage folder, as the .deb's contents are made,
# and checks what a desktop finds there: the two programs and nothing else
# in bin, a valid desktop entry whose Exec and Icon name what was installed,
# and the example settings with the documentation.
#   cmake -DBUILD_DIR=... -DSTAGE=... -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

file(GLOB programs RELATIVE ${STAGE}/usr/bin ${STAGE}/usr/bin/*)
list(SORT programs)
if(NOT programs STREQUAL "vusk;vusk-send")
  message(FATAL_ERROR "bin holds \"${programs}\", not the two programs alone")
endif()

foreach(expected
    usr/share/applications/vusk.desktop
    usr/share/icons/hicolor/scalable/apps/vusk.svg
    usr/share/doc/vusk/vusk.conf.example
    usr/share/doc/vusk/README.md)
  if(NOT EXISTS ${STAGE}/${expected})
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()

set(entry ${STAGE}/usr/share/applications/vusk.desktop)
execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()
file(STRINGS ${entry} exec REGEX "^Exec=")
file(STRINGS ${entry} icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=vusk" OR NOT icon STREQUAL "Icon=vusk")
  message(FATAL_ERROR "the entry starts \"${exec}\" with \"${icon}\", not the installed vusk and its icon")
endif()
