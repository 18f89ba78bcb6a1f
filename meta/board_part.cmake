# The daily board on a daily challenge's results screen and the player's
# name setting.
add_library(caromi_meta_board STATIC ${CMAKE_CURRENT_LIST_DIR}/board_part.cpp)
target_include_directories(caromi_meta_board PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_board PUBLIC caromi_meta caromi_meta_net caromi_ui)
