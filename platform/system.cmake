# Desktop services: opening addresses, the clipboard and secure random bytes.
pkg_check_modules(CAROMI_SYSTEM_DEPS REQUIRED IMPORTED_TARGET sdl2 libsodium)
add_library(caromi_system STATIC
  ${CMAKE_CURRENT_LIST_DIR}/opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secure_random.cpp)
target_include_directories(caromi_system PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_system PUBLIC PkgConfig::CAROMI_SYSTEM_DEPS)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_system)
