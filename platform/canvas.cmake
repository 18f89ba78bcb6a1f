# caromi_canvas: the 2D drawing context over Cairo, text through Pango with the
# embedded typeface, offscreen images and SVG rasterising.
pkg_check_modules(CAROMI_CANVAS_DEPS REQUIRED IMPORTED_TARGET GLOBAL
  cairo pangocairo pangoft2 fontconfig librsvg-2.0)

add_library(caromi_canvas STATIC
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_sprites.cpp)
target_include_directories(caromi_canvas PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(caromi_canvas PUBLIC PkgConfig::CAROMI_CANVAS_DEPS caromi_resources)
