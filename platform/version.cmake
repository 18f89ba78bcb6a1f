# The program's version, generated from the project version into a header
# (caromi_version.h) that every part which names the version includes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/caromi_version.h @ONLY)
add_library(caromi_version INTERFACE)
target_include_directories(caromi_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
