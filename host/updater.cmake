# The updater: manifest check, minisign verification and installation.
set(CAROMI_UPDATE_KEY "" CACHE STRING
    "Base64 text of the minisign public-key file that update packages must be signed with")
set(CAROMI_VERSION "${PROJECT_VERSION}" CACHE STRING
    "The version this build is: what the updater compares offers with, and the packages' version")

find_package(nlohmann_json REQUIRED)
pkg_check_modules(CAROMI_UPDATER_DEPS REQUIRED IMPORTED_TARGET libsodium)
add_library(caromi_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_install.cpp)
target_include_directories(caromi_updater PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_updater PUBLIC caromi_net
                      PRIVATE nlohmann_json::nlohmann_json PkgConfig::CAROMI_UPDATER_DEPS)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/updater.cpp PROPERTIES COMPILE_DEFINITIONS
  "CAROMI_BUILD_UPDATE_KEY=\"${CAROMI_UPDATE_KEY}\";CAROMI_BUILD_VERSION=\"${CAROMI_VERSION}\"")
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_updater)
