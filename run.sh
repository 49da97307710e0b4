#!/usr/bin/env bash
# Installs what is missing, builds and starts Framewell.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
fw_install_packages "${FW_BUILD_PACKAGES[@]}"
fw_build -DBUILD_TESTING=OFF
exec "$FW_BUILD/app/framewell" "$@"
