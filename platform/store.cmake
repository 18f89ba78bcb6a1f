# The local key-value store of texts, over SQLite, and its writer thread.
pkg_check_modules(CAROMI_STORE_DEPS REQUIRED IMPORTED_TARGET sqlite3)
find_package(Threads REQUIRED)
add_library(caromi_store STATIC ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_writer.cpp)
target_include_directories(caromi_store PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_store PRIVATE PkgConfig::CAROMI_STORE_DEPS PUBLIC Threads::Threads)
set_property(GLOBAL APPEND PROPERTY CAROMI_LAB_LIBS caromi_store)
