# The screens controller: screens, HUD, controls' looks, toasts and splash.
add_library(caromi_screens STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_hud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_replays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_action.cpp
)
target_include_directories(caromi_screens PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_screens PUBLIC caromi_ui caromi_core caromi_view caromi_ai
  caromi_net caromi_resources caromi_replays nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_screens)
