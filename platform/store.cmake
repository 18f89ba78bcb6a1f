# The local key-value store of texts, over SQLite.
pkg_check_modules(CAROMI_STORE_DEPS REQUIRED IMPORTED_TARGET sqlite3)
add_library(caromi_store STATIC ${CMAKE_CURRENT_LIST_DIR}/store.cpp)
target_include_directories(caromi_store PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_store PRIVATE PkgConfig::CAROMI_STORE_DEPS)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_store)
