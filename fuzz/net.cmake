# The player key as typed, the sync reply the game site sends, and the sync
# request the site reads.
file(STRINGS ${CAROMI_ROOT}/CMakeLists.txt caromi_project REGEX "^project\\(caromi VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" PROJECT_VERSION "${caromi_project}")
include(${CAROMI_ROOT}/platform/version.cmake)
pkg_check_modules(FUZZ_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FUZZ_SYSTEM_DEPS REQUIRED IMPORTED_TARGET libsodium)

add_library(fuzz_meta_net STATIC
  ${CAROMI_ROOT}/meta/key.cpp
  ${CAROMI_ROOT}/meta/sync.cpp
  ${CAROMI_ROOT}/platform/secure_random.cpp
  ${CAROMI_ROOT}/platform/sites.cpp
  ${CAROMI_ROOT}/platform/content_policy.cpp
  ${CAROMI_ROOT}/platform/http.cpp)
target_include_directories(fuzz_meta_net PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_meta_net PUBLIC fuzz_meta_model caromi_version PkgConfig::FUZZ_CURL
  PkgConfig::FUZZ_SODIUM Threads::Threads)

add_library(fuzz_site_rules STATIC ${CAROMI_ROOT}/site/sync_rules.cpp)
target_include_directories(fuzz_site_rules PUBLIC ${CAROMI_ROOT})
target_link_libraries(fuzz_site_rules PUBLIC fuzz_proto nlohmann_json::nlohmann_json
  PkgConfig::FUZZ_SODIUM)

caromi_fuzz(player_key fuzz_meta_net)
caromi_fuzz(sync_reply fuzz_meta_net)
caromi_fuzz(site_sync_request fuzz_site_rules)
# The network client is linked, never used: any site addresses will do.
set_source_files_properties(${CAROMI_ROOT}/platform/sites.cpp TARGET_DIRECTORY fuzz_meta_net
  PROPERTIES COMPILE_DEFINITIONS
  "CAROMI_BUILD_GAME_SITE=\"https://play.ludeva.com\";CAROMI_BUILD_HOME_SITE=\"https://ludeva.com\";CAROMI_BUILD_SHARE_ADDRESS=\"https://wa.me/\";CAROMI_BUILD_CA_BUNDLE=\"/etc/ssl/certs/ca-certificates.crt\"")
