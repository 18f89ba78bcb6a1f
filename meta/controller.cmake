# The shared layer's controller: profile, season, looks, overlay choice,
# toasts, the action table and the seasons download.
add_library(caromi_meta STATIC ${CMAKE_CURRENT_LIST_DIR}/meta.cpp)
target_include_directories(caromi_meta PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta PUBLIC caromi_meta_model caromi_ui caromi_loop caromi_net
  caromi_store)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta)
