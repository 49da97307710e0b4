#!/usr/bin/env bash
# Builds the Debian package framewell_<version>_amd64.deb into this folder, then lets lintian
# check it. Installs what is missing first, as run.sh does; builds into build-package/.
set -euo pipefail
FW_BUILD=${FW_BUILD:-$(cd "$(dirname "$0")" && pwd)/build-package}
source "$(dirname "$0")/scripts/setup.sh"
fw_install_packages "${FW_BUILD_PACKAGES[@]}" "${FW_PACKAGE_PACKAGES[@]}"
fw_build -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
(cd "$FW_BUILD" && cpack -G DEB -B "$FW_BUILD/packages")
deb=$(ls -t "$FW_BUILD"/packages/framewell_*.deb | head -n 1)
cp "$deb" "$FW_ROOT/"
deb="$FW_ROOT/$(basename "$deb")"
echo "Package: $deb"
# Errors fail the script; warnings are shown.
lintian --fail-on error "$deb"
echo "Install it with:  sudo apt install $deb"
