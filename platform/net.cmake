# Network: the content policy, the site settings and the HTTPS client.
set(CAROMI_SITE "https://play.ludeva.com" CACHE STRING "The game site's base address (https)")
set(CAROMI_HOME_SITE "https://ludeva.com" CACHE STRING "The brand's home site (https)")
set(CAROMI_SHARE_ADDRESS "https://wa.me/" CACHE STRING
    "The messaging service's share address; takes the query parameter text")
set(CAROMI_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE STRING
    "File of certificate authorities trusted for https")

pkg_check_modules(CAROMI_NET_DEPS REQUIRED IMPORTED_TARGET libcurl)
add_library(caromi_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curl_loader.cpp)
target_include_directories(caromi_net PUBLIC ${CMAKE_SOURCE_DIR})
# libcurl is loaded when the network is first used (curl_loader.cpp): only its headers here.
target_include_directories(caromi_net SYSTEM PRIVATE ${CAROMI_NET_DEPS_INCLUDE_DIRS})
target_link_libraries(caromi_net PUBLIC Threads::Threads caromi_version ${CMAKE_DL_LIBS})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/sites.cpp PROPERTIES COMPILE_DEFINITIONS
  "CAROMI_BUILD_GAME_SITE=\"${CAROMI_SITE}\";CAROMI_BUILD_HOME_SITE=\"${CAROMI_HOME_SITE}\";CAROMI_BUILD_SHARE_ADDRESS=\"${CAROMI_SHARE_ADDRESS}\";CAROMI_BUILD_CA_BUNDLE=\"${CAROMI_CA_BUNDLE}\"")
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_net)
