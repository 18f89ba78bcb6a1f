# The shared layer's panels: the menu bar in the game's main menu and the
# panel layer with the daily gift, the season track and the shop.
add_library(caromi_meta_panels STATIC ${CMAKE_CURRENT_LIST_DIR}/panels.cpp)
target_include_directories(caromi_meta_panels PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_panels PUBLIC caromi_meta caromi_meta_paint caromi_meta_net
  caromi_ui)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_panels)
