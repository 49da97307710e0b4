#!/usr/bin/env bash
# Installs whatever of Framewell's build and test packages is missing, then configures and
# builds. Sourced by run.sh and test.sh; does nothing slow when everything is already there.
set -euo pipefail

FW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FW_BUILD=${FW_BUILD:-$FW_ROOT/build}

FW_BUILD_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  libsimpleini-dev fonts-liberation libuchardet-dev libass-dev
  librsvg2-bin
  # Run by the program to make disc images.
  dvdauthor genisoimage vcdimager
)
# The Debian package: dpkg-shlibdeps works out its dependencies, lintian checks it.
FW_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The tests compare against the FFmpeg command line and open real windows under Xvfb; they
# check the installed files and the package with the desktop's own validators and lintian,
# talk to a session bus of their own and run the terminal program under GNU parallel.
# Disc images are read back with lsdvd (titles, chapters, aspect) and vcdimager's own vcdxrip.
# strace traces the programs a disc run starts and the files it removes.
FW_TEST_PACKAGES=(ffmpeg strace xvfb xauth parallel desktop-file-utils appstream dbus-daemon lsdvd bc "${FW_PACKAGE_PACKAGES[@]}")

fw_install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: the packages ${missing[*]} are missing, and installing them needs root or sudo." >&2
      echo "Install them with apt-get as root, then run this again." >&2
      return 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

fw_build() {
  cmake -S "$FW_ROOT" -B "$FW_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$FW_BUILD" -j "$(nproc)"
}
