# Where an install puts the programs on Linux (the freedesktop places, so
# that the menu finds the window and its icon), and the .deb that CPack makes
# from that install (scripts/package-linux). The Windows programs need no
# install step: scripts/package-windows ships them as a zip and an MSI.
install(FILES ${PROJECT_SOURCE_DIR}/resources/vusk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/vusk.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The settings file is the user's to write (it holds the account): the
# example goes with the documentation, never to a place the program reads.
install(FILES ${PROJECT_SOURCE_DIR}/resources/vusk.conf.example ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vusk)
set(CPACK_PACKAGE_VENDOR "VUSK")
# project()'s version, as the programs and the Windows packages have it.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VUSK developers <vusk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mail one suspicious file to the sample mailboxes of antivirus vendors")
set(CPACK_PACKAGE_DESCRIPTION
    "VUSK sends one suspicious file (a malware sample, or a file an antivirus wrongly flags) by e-mail to the sample mailboxes of sixteen antivirus vendors at once, through one authenticated SMTP account. It has a window (vusk) and a command line (vusk-send).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
# The libraries the programs link (Qt, OpenSSL, the C++ runtime) become the
# package's dependencies, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What Qt loads as a plug-in, which no linker records: the SVG reader for
# the window's icon (the X11 platform comes with libqt6gui6). The window's
# texts are Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
