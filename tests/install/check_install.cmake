# Installs the build into a fresh folder and checks that the menu entry
# finds what it names there: its program on the PATH folder, its icon in
# the icon theme's folder; and that vusk-send and the settings example
# are installed too.
#   cmake -DBUILD_DIR=... -DDEST=... -DWITH_WINDOW=ON|OFF -P check_install.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${DEST}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(entry ${DEST}/share/applications/vusk.desktop)
foreach(path ${entry} ${DEST}/bin/vusk-send ${DEST}/share/doc/vusk/vusk.conf.example)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS ${entry} exec REGEX "^Exec=")
file(STRINGS ${entry} icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(WITH_WINDOW AND NOT EXISTS ${DEST}/bin/${program})
  message(FATAL_ERROR "the menu entry runs '${program}', which is not in ${DEST}/bin")
endif()
if(NOT EXISTS ${DEST}/share/icons/hicolor/scalable/apps/${icon}.svg)
  message(FATAL_ERROR "the menu entry's icon '${icon}' is not in the hicolor theme")
endif()
