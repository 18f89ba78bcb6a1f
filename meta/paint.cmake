# caromi_meta_paint: the motif and tile painter and the seasonal particle
# overlay, with the adapter that puts the overlay on the interface stack.
add_library(caromi_meta_paint STATIC
  ${CMAKE_CURRENT_LIST_DIR}/motif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fx_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fx_view.cpp)
target_include_directories(caromi_meta_paint PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_paint PUBLIC caromi_canvas caromi_core caromi_ui)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_paint)
