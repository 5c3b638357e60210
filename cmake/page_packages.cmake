# The page is bundled by esbuild from ui/node_modules, which scripts/setup installs (npm ci).
# Without them the bundling step would stop deep inside esbuild ("Cannot find package 'esbuild'"),
# so configuring, and the bundling step itself, say what to run instead. Runs on its own too:
#   cmake -DNV_UI_DIR=<the ui folder> -P cmake/page_packages.cmake
if(NOT DEFINED NV_UI_DIR)
  set(NV_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
endif()
if(NOT EXISTS "${NV_UI_DIR}/node_modules/esbuild/package.json")
  message(FATAL_ERROR "The page's packages are not installed (no ${NV_UI_DIR}/node_modules/esbuild). "
                      "Run scripts/setup (or `npm ci` in ui/) first, then build again.")
endif()
