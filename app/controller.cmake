# The game flow: saved record, match controller and shot controls.
find_package(Threads REQUIRED)

add_library(caromi_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/save_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_viewer.cpp
)
target_include_directories(caromi_app PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_app PUBLIC caromi_records caromi_ai caromi_view caromi_audio
  caromi_loop caromi_store caromi_version caromi_replays Threads::Threads)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_app)

# Kept replays: the store's shelf of finished games and their names.
add_library(caromi_replays STATIC ${CMAKE_CURRENT_LIST_DIR}/replays.cpp)
target_include_directories(caromi_replays PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_replays PUBLIC caromi_core caromi_ai caromi_store)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_replays)
