# Fails the page build with a clear message when the page's npm packages are missing.
if(NOT EXISTS "${ESBUILD}")
  message(FATAL_ERROR "The editor page's packages are missing (${ESBUILD}): run scripts/setup, which runs npm ci in src/editor/page.")
endif()
