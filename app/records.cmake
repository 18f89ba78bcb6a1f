# Stored records of the game (the unfinished match, the saved record), kept
# apart from the core so that the core stays free of JSON.
add_library(caromi_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/run_json.cpp
)
target_include_directories(caromi_records PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_records PUBLIC caromi_core nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_records)
