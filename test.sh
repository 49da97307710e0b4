#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
fw_install_packages "${FW_BUILD_PACKAGES[@]}" "${FW_TEST_PACKAGES[@]}"
fw_build -DBUILD_TESTING=ON
cd "$FW_BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 "$@"
