# caromi_loop: the interface thread's frame callbacks, timers and worker queue;
# input events and their translation from SDL; desktop preferences.
pkg_check_modules(CAROMI_LOOP_DEPS REQUIRED IMPORTED_TARGET GLOBAL sdl2 gio-2.0)

add_library(caromi_loop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preferences.cpp)
target_include_directories(caromi_loop PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_loop PUBLIC PkgConfig::CAROMI_LOOP_DEPS Threads::Threads)
