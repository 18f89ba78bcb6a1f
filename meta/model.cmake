# The shared layer's pure model: the season calendar, the reward catalogue and
# season track, and the profile store. No drawing, no window, no network.
add_library(caromi_meta_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calendar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp)
target_include_directories(caromi_meta_model PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_model PUBLIC caromi_proto nlohmann_json::nlohmann_json caromi_store)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_model)
