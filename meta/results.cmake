# What the shared layer adds to the results screens: the challenge button and
# the other-games row; the full-window notice of an update.
add_library(caromi_meta_results STATIC
  ${CMAKE_CURRENT_LIST_DIR}/results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notice.cpp)
target_include_directories(caromi_meta_results PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_results PUBLIC caromi_meta_net caromi_ui)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_results)
