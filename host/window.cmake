# The window, its icon, the present path and the host loop that runs the
# interface (the program itself is put together in program/).
pkg_check_modules(CAROMI_HOST_DEPS REQUIRED IMPORTED_TARGET GLOBAL sdl2 x11)

add_library(caromi_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual_pad.cpp)
target_include_directories(caromi_host PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_host PUBLIC caromi_canvas caromi_loop caromi_resources caromi_version PkgConfig::CAROMI_HOST_DEPS)
