#!/usr/bin/env bash
# Installs the build into a temporary root and checks what a desktop reads from it; then makes
# the Debian package from the same build, has lintian check it, unpacks it into another root
# and runs the unpacked program there.
#
#   check_install_package.sh <build folder> <work folder> <version> <desktop id>
set -euo pipefail
build=$1 work=$2 version=$3 id=$4
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

sizes=(16 22 24 32 48 64 128 256)
expected=(
  usr/bin/framewell
  usr/bin/framewell-cli
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/framewell.1.gz
  usr/share/man/man1/framewell-cli.1.gz
  usr/share/doc/framewell/Framewell.html
  usr/share/doc/framewell/copyright
  usr/share/doc/framewell/changelog.gz
)
for s in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done

# Every file above, every picture the manual shows, icons of the size their folder names.
check_tree() {
  local root=$1 f s picture
  for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "$root: $f is missing"
  done
  [ -x "$root/usr/bin/framewell" ] || fail "$root: usr/bin/framewell is not executable"
  [ -x "$root/usr/bin/framewell-cli" ] || fail "$root: usr/bin/framewell-cli is not executable"
  for picture in $(grep -o 'src="[^"]*"' "$root/usr/share/doc/framewell/Framewell.html" | sed 's/^src="//; s/"$//'); do
    [ -f "$root/usr/share/doc/framewell/$picture" ] || fail "$root: the manual's picture $picture is missing"
  done
  for s in "${sizes[@]}"; do
    file "$root/usr/share/icons/hicolor/${s}x${s}/apps/$id.png" | grep -q "PNG image data, $s x $s," \
      || fail "$root: the ${s}x${s} icon is not a $s x $s PNG"
  done
  zcat "$root/usr/share/man/man1/framewell.1.gz" | grep -q "^\.TH FRAMEWELL 1 .*Framewell $version" \
    || fail "$root: the manual page does not carry version $version"
  # Nothing beyond the program and its documents: no libraries, headers or test programs.
  local extra
  extra=$(cd "$root" && find . -type f | sed 's|^\./||' | grep -v -e '^usr/bin/framewell$' -e '^usr/bin/framewell-cli$' -e '^usr/share/' || true)
  [ -z "$extra" ] || fail "$root: files that should not be installed: $extra"
}

echo "== cmake --install into a temporary root"
DESTDIR="$work/install" cmake --install "$build" --prefix /usr >"$work/install.log"
check_tree "$work/install"
desktop-file-validate "$work/install/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/install/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$work/install/usr/share/metainfo/$id.metainfo.xml" \
  || fail "the metainfo's release is not $version"

echo "== the Debian package"
arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/cpack/framewell_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  fail "no package $deb"
  ls "$work/cpack" >&2 || true
  exit 1
fi
# Errors fail; warnings are listed for the record.
lintian --fail-on error "$deb" || fail "lintian reports errors"
# Dependencies come from dpkg-shlibdeps: the FFmpeg and Qt libraries the program links.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libavcodec libavformat libqt6widgets6 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends names no $library"
done
# and the fonts the windows are laid out for.
grep -q "fonts-liberation" <<<"$depends" || fail "Depends names no fonts-liberation"
# and the disc tools the program runs.
for tool in dvdauthor genisoimage vcdimager; do
  grep -qw "$tool" <<<"$depends" || fail "Depends names no $tool"
done
# No maintainer scripts and no configuration files: removing the package leaves nothing behind.
control=$(dpkg-deb --info "$deb")
for script in preinst postinst prerm postrm conffiles; do
  ! grep -qw "$script" <<<"$control" || fail "the package has a $script"
done
dpkg -x "$deb" "$work/root"
check_tree "$work/root"
got=$("$work/root/usr/bin/framewell" --version) || fail "the unpacked framewell --version failed"
[ "$got" = "framewell $version" ] || fail "the unpacked framewell --version printed '$got'"
got=$("$work/root/usr/bin/framewell-cli" --version) || fail "the unpacked framewell-cli --version failed"
grep -q "$version" <<<"$got" || fail "the unpacked framewell-cli --version printed '$got'"
help=$("$work/root/usr/bin/framewell" --help) || fail "the unpacked framewell --help failed"
grep -q "^Usage: framewell " <<<"$help" && grep -q -- "--version" <<<"$help" || fail "framewell --help does not list the options: $help"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
