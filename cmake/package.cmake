# `make package`: a Debian package of what the install rules put in place. Its library
# dependencies are read from the binaries; the programs Qev runs are added by name.

file(READ ${CMAKE_SOURCE_DIR}/data/${QEV_APP_ID}.metainfo.xml qev_metainfo)
string(REGEX MATCH "<summary>([^<]*)</summary>" _ "${qev_metainfo}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
set(CPACK_PACKAGE_NAME qev)
set(CPACK_PACKAGE_VENDOR "The Qev developers")
set(CPACK_PACKAGE_CONTACT "The Qev developers <hello@qev.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://qev.app)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_FILE_NAME qev_${PROJECT_VERSION}_amd64)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# gio and gsettings; file search and the desktop's calendars where present.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fd-find, evolution-data-server")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager")
set(CPACK_STRIP_FILES ON)
include(CPack)
