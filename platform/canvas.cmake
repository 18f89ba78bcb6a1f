# caromi_canvas: the 2D drawing context over Cairo, text through Pango with the
# embedded typeface, offscreen images and SVG rasterising.
pkg_check_modules(CAROMI_CANVAS_DEPS REQUIRED IMPORTED_TARGET GLOBAL
  cairo pangocairo pangoft2 fontconfig gobject-2.0)
# librsvg is loaded when an SVG is first drawn (rsvg_loader.cpp): only its headers here.
pkg_check_modules(CAROMI_SVG_DEPS REQUIRED librsvg-2.0)

add_library(caromi_canvas STATIC
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_sprites.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsvg_loader.cpp)
target_include_directories(caromi_canvas PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(caromi_canvas SYSTEM PRIVATE ${CAROMI_SVG_DEPS_INCLUDE_DIRS})
target_link_libraries(caromi_canvas PUBLIC PkgConfig::CAROMI_CANVAS_DEPS caromi_resources
  ${CMAKE_DL_LIBS})
