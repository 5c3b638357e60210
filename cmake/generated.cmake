# Build-time generation: the page bundle, the asset table and the application context.
add_executable(nv_codegen tools/nv_codegen.cpp)
target_link_libraries(nv_codegen PRIVATE nlohmann_json::nlohmann_json PkgConfig::BROTLI nv_sodium)

set(NV_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(NV_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(NV_BROTLI_QUALITY 9 CACHE STRING "brotli quality of embedded assets")

find_program(NODE_EXE node REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/page_packages.cmake)
file(GLOB_RECURSE NV_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/* ${CMAKE_SOURCE_DIR}/ui/public/*)
list(APPEND NV_UI_SOURCES ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/build.mjs
  ${CMAKE_SOURCE_DIR}/ui/package.json)

add_custom_command(
  OUTPUT ${NV_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -DNV_UI_DIR=${CMAKE_SOURCE_DIR}/ui -P ${CMAKE_SOURCE_DIR}/cmake/page_packages.cmake
  COMMAND ${NODE_EXE} ${CMAKE_SOURCE_DIR}/ui/build.mjs --outdir ${NV_UI_DIST}
  DEPENDS ${NV_UI_SOURCES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  COMMENT "Bundling the page with esbuild")

add_custom_command(
  OUTPUT ${NV_GEN_DIR}/assets.S ${NV_GEN_DIR}/assets_table.cpp
  COMMAND nv_codegen assets ${NV_UI_DIST} ${NV_GEN_DIR} ${NV_BROTLI_QUALITY}
  DEPENDS nv_codegen ${NV_UI_DIST}/index.html
  COMMENT "Compressing the page into the asset table")

add_custom_command(
  OUTPUT ${NV_GEN_DIR}/app_context.cpp
  COMMAND nv_codegen context ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/capabilities/main.json
          ${CMAKE_SOURCE_DIR}/config/permissions/manifests.json ${PROJECT_VERSION} ${NV_UPDATE_HOST}
          ${NV_UPDATE_PUBKEY_FILE} ${NV_DEFAULT_BASE_URL} ${NV_GEN_DIR}/app_context.cpp
  DEPENDS nv_codegen ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/capabilities/main.json
          ${CMAKE_SOURCE_DIR}/config/permissions/manifests.json ${NV_UPDATE_PUBKEY_FILE}
  COMMENT "Generating the application context")

add_custom_target(nv_generated DEPENDS ${NV_GEN_DIR}/assets.S ${NV_GEN_DIR}/assets_table.cpp ${NV_GEN_DIR}/app_context.cpp)
