# The game flow: saved record, match controller and shot controls
# (caromi_app); the program that wires them to the window, the screens, the
# view and the sound (caromi_game), which the caromi executable runs.
find_package(Threads REQUIRED)

add_library(caromi_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/save_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
)
target_include_directories(caromi_app PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_app PUBLIC caromi_records caromi_ai caromi_view caromi_audio
  caromi_loop caromi_store Threads::Threads)

# The screens library and the host's executable are defined by other parts of
# the tree, possibly later in the configure run: wire the program at the end.
function(caromi_wire_game)
  if(NOT TARGET caromi_screens)
    message(STATUS "caromi: no screens library yet; the program shows its test picture")
    return()
  endif()
  add_library(caromi_game STATIC ${CMAKE_SOURCE_DIR}/app/game_app.cpp)
  target_include_directories(caromi_game PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(caromi_game PUBLIC caromi_app caromi_screens caromi_ui caromi_host
    caromi_system)
  if(TARGET caromi)
    target_link_libraries(caromi PRIVATE caromi_game)
    target_compile_definitions(caromi PRIVATE CAROMI_HAS_GAME=1)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL caromi_wire_game)
