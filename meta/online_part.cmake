# Online matches in the game: the Play online screen and the seat while a
# match runs.
add_library(caromi_meta_online STATIC ${CMAKE_CURRENT_LIST_DIR}/online_part.cpp)
target_include_directories(caromi_meta_online PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_online PUBLIC caromi_meta caromi_meta_net caromi_ui caromi_online_match
  caromi_meta_board)
