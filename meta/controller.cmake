# The shared layer's controller, in two libraries: its model (profile,
# season, points, looks, the overlay's choice and the seasons download; no
# interface) and the controller proper, the model's view (toasts, the open
# panel, the action table).
add_library(caromi_meta_state STATIC ${CMAKE_CURRENT_LIST_DIR}/meta_model.cpp)
target_include_directories(caromi_meta_state PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_state PUBLIC caromi_meta_model caromi_net caromi_store)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta_state)

add_library(caromi_meta STATIC ${CMAKE_CURRENT_LIST_DIR}/meta.cpp)
target_include_directories(caromi_meta PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta PUBLIC caromi_meta_state caromi_ui caromi_loop)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_meta)
