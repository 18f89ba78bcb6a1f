# Packaging the game: the AppStream metainfo and a Debian package through
# CPack (dependencies found by dpkg-shlibdeps). Only the default install
# component goes in: the program, its desktop entry, icons and metainfo.
string(TIMESTAMP CAROMI_RELEASE_DATE "%Y-%m-%d" UTC)
set(CAROMI_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/com.ludeva.caromi.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.ludeva.caromi.metainfo.xml.in ${CAROMI_METAINFO} @ONLY)
install(FILES ${CAROMI_METAINFO} DESTINATION share/metainfo)

set(CPACK_PACKAGE_NAME caromi)
set(CPACK_PACKAGE_VERSION ${CAROMI_VERSION})
set(CPACK_PACKAGE_VENDOR ludeva)
set(CPACK_PACKAGE_CONTACT "ludeva <games@ludeva.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caromi - a ludeva game")
set(CPACK_PACKAGE_DESCRIPTION
    "Free eight-ball pool against the computer or a friend, with a daily challenge.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ludeva.com/games/caromi/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY caromi)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};caromi;Unspecified;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program opens itself (platform/lazy_libraries.h), which
# dpkg-shlibdeps cannot see; their packages are added to what it finds.
file(READ ${CMAKE_SOURCE_DIR}/platform/lazy_libraries.h CAROMI_LAZY_TEXT)
string(REGEX MATCHALL "LazyLibrary [A-Z_]+[ \n]*{[ \n]*\"[^\"]+\",[ \n]*\"[^\"]+\"" CAROMI_LAZY_ENTRIES
       "${CAROMI_LAZY_TEXT}")
set(CAROMI_LAZY_PACKAGES)
foreach(entry IN LISTS CAROMI_LAZY_ENTRIES)
  string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" package "${entry}")
  list(APPEND CAROMI_LAZY_PACKAGES ${package})
endforeach()
if(NOT CAROMI_LAZY_PACKAGES)
  message(FATAL_ERROR "no lazily loaded library found in platform/lazy_libraries.h")
endif()
list(JOIN CAROMI_LAZY_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# For scripts/release, which checks the built package against it.
file(WRITE ${CMAKE_BINARY_DIR}/lazy-packages.txt "${CPACK_DEBIAN_PACKAGE_DEPENDS}\n")
include(CPack)
