# The web UI build output (src-ui/dist) compiled into vornai_context as its embedded asset table.
#
# Every build asks the Makefile's rule for src-ui/dist/index.html, which runs `npm --prefix src-ui run build` only
# when a web UI source is newer than the dist. So the program always embeds the current web UI, and the two build
# trees of `make test` share one UI build instead of running it once each. Vite rewrites index.html whenever it
# builds; restat on that byproduct regenerates the table only after a real UI build, and the generator leaves its
# output untouched when the bytes are the same, so an unchanged UI recompiles nothing.
set(VORNAI_UI_DIST "${PROJECT_SOURCE_DIR}/src-ui/dist")
set(VORNAI_EMBEDDED_ASSETS_CPP "${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp")

add_executable(vornai-embed-assets "${PROJECT_SOURCE_DIR}/tools/embed-assets/embed_assets.cpp")
vornai_warnings(vornai-embed-assets)
target_link_libraries(vornai-embed-assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

add_custom_target(vornai_ui_dist
  COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
          make --silent --no-print-directory -C "${PROJECT_SOURCE_DIR}" src-ui/dist/index.html
  BYPRODUCTS "${VORNAI_UI_DIST}/index.html"
  COMMENT "Checking the web UI build"
  VERBATIM)

add_custom_command(
  OUTPUT "${VORNAI_EMBEDDED_ASSETS_CPP}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/generated"
  COMMAND vornai-embed-assets "${VORNAI_UI_DIST}" "${VORNAI_EMBEDDED_ASSETS_CPP}"
  DEPENDS vornai-embed-assets "${VORNAI_UI_DIST}/index.html"
  COMMENT "Embedding the web UI"
  VERBATIM)

target_sources(vornai_context PRIVATE "${VORNAI_EMBEDDED_ASSETS_CPP}")

# The worker's page scripts, bundled by the web UI's esbuild into src/local_meeting_bot_automation/page_scripts/dist
# by the Makefile's rule (run only when a script is newer than its bundle, shared by both build trees like the web
# UI's dist), then written into a source of the worker library.
set(VORNAI_PAGE_SCRIPTS_SOURCE "${PROJECT_SOURCE_DIR}/src/local_meeting_bot_automation/page_scripts")
set(VORNAI_PAGE_SCRIPTS_CPP "${PROJECT_BINARY_DIR}/generated/page_scripts.cpp")
set(page_script_bundles "")
foreach(name probe prejoin join leave)
  list(APPEND page_script_bundles "${VORNAI_PAGE_SCRIPTS_SOURCE}/dist/${name}.js")
endforeach()

add_custom_target(vornai_page_scripts_bundle
  COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
          make --silent --no-print-directory -C "${PROJECT_SOURCE_DIR}" page-scripts
  # The stamp too, so that `ninja -t clean` takes it with the bundles and the rule bundles them again.
  BYPRODUCTS ${page_script_bundles} "${VORNAI_PAGE_SCRIPTS_SOURCE}/dist/.stamp"
  COMMENT "Checking the page scripts' bundle"
  VERBATIM)

add_custom_command(
  OUTPUT "${VORNAI_PAGE_SCRIPTS_CPP}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/generated"
  COMMAND "${CMAKE_COMMAND}" "-DSCRIPTS=${VORNAI_PAGE_SCRIPTS_SOURCE}/dist" "-DOUTPUT=${VORNAI_PAGE_SCRIPTS_CPP}"
          -P "${PROJECT_SOURCE_DIR}/cmake/embed_page_scripts.cmake"
  DEPENDS ${page_script_bundles} "${PROJECT_SOURCE_DIR}/cmake/embed_page_scripts.cmake"
  COMMENT "Embedding the page scripts"
  VERBATIM)
