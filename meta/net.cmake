# The shared layer's network pieces: the player key and device id, profile
# sync, the daily hello, and sharing with the brand's list of games.
set(CAROMI_BRAND_GAMES ${CMAKE_CURRENT_LIST_DIR}/brand_games.json CACHE FILEPATH
    "JSON list of the brand's games (id, title, color), built into the program")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CAROMI_BRAND_GAMES})
file(READ ${CAROMI_BRAND_GAMES} caromi_brand_games)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/brand_games_json.h
     CONTENT "R\"json(${caromi_brand_games})json\"\n" @ONLY)

add_library(caromi_meta_net STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hello.cpp
  ${CMAKE_CURRENT_LIST_DIR}/share.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/daily_board.cpp
  ${CMAKE_CURRENT_LIST_DIR}/online.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meta_net.cpp)
target_include_directories(caromi_meta_net PUBLIC ${CMAKE_SOURCE_DIR}
                           PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(caromi_meta_net PUBLIC caromi_meta_model caromi_net caromi_store
                      caromi_system nlohmann_json::nlohmann_json)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_net)
