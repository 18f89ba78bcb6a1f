# The network duties joined to the shared layer's controller.
add_library(caromi_meta_net_part STATIC ${CMAKE_CURRENT_LIST_DIR}/net_part.cpp)
target_include_directories(caromi_meta_net_part PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_meta_net_part PUBLIC caromi_meta caromi_meta_results)
