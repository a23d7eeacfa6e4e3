#!/usr/bin/env bash
# Builds the editor page and times it in headless Chromium (apt-get install chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PENVARRO_BUILD_DIR:-build}
PENVARRO_BUILD_DIR=$build bash scripts/build --target penvarro_editor_page -j 3 >/dev/null
node bench/page_perf.js "$build/TolvEditor"
