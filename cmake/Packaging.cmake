# The Debian package, made by CPack's DEB generator (scripts/package):
# dualconsole_<version>_amd64.deb.  Library dependencies come from the binary
# (dpkg-shlibdeps); the fonts the window draws with are named here.
set(DC_PACKAGE_MAINTAINER "Dual Console developers <dualconsole@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dualconsole)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Dual Console developers")
set(CPACK_PACKAGE_CONTACT ${DC_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CJK captions (WenQuanYi Micro Hei), the Latin fallback and symbols.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, fonts-liberation2, fonts-symbola")
# Qt's own texts (a text field's menu, the file dialogs) in Chinese; without it they show in English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test console for a serial device and a TCP peer")
# CPack puts the summary first and indents the rest; an empty line starts a paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dual Console opens one window with two independent panels side by side.
The serial panel opens a port (COM1 to COM9, mapped to USB serial adapters
or to links the user makes) at a chosen baud rate, appends every byte
received to its receive memo and sends the text of its send memo.
The network panel works as a TCP client of a host and port, or as a TCP
server on port 8234 that sends to the oldest connected client.

Data is 8-bit throughout, with no conversion, framing or terminator.")

include(CPack)
