# The game as one interface for the window: the match controller wired to the
# screens, the view and the sound.
add_library(caromi_game STATIC ${CMAKE_CURRENT_LIST_DIR}/game_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_room.cpp)
target_include_directories(caromi_game PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_game PUBLIC caromi_app caromi_screens caromi_ui caromi_host
  caromi_system caromi_clip)
