#!/usr/bin/env bash
# check-package.sh programs|desktop-entry|lintian DIR
# Checks the one .deb in DIR: "programs" unpacks it into a temporary folder and runs the programs
# from there (the host loading the module from its private folder), "desktop-entry" validates the
# installed desktop entry, "lintian" checks the description and runs lintian, which must report no errors.
set -euo pipefail
check=${1:?programs|desktop-entry|lintian}; dir=${2:?DIR}
debs=("$dir"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package in $dir, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"

case "$check" in
programs)
  bin=$tmp/root/usr/bin
  export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
  mkdir -m 700 "$tmp/run"
  for program in notice-host notice-admin notice-cipher notice-rtf; do
    [ -x "$bin/$program" ] || { echo "$program missing from the package" >&2; exit 1; }
  done
  # Every library the programs need is either the system's or inside the package.
  if ldd "$bin"/notice-* "$tmp"/root/usr/lib/*/libNotice.so 2>&1 | grep -q 'not found'; then
    ldd "$bin"/notice-* "$tmp"/root/usr/lib/*/libNotice.so >&2; exit 1
  fi
  "$bin/notice-host" --help | grep -q -- '--check-module'
  "$bin/notice-admin" schema --dialect postgres | grep -q 'CREATE TABLE IF NOT EXISTS tab_notice '
  "$bin/notice-admin" schema --dialect sqlite | grep -q 'CONSTRAINT tab_notice_title_length'
  # The example configuration reads as the host reads it.
  "$bin/notice-admin" schema --config "$tmp/root/usr/share/doc/notice-client/examples/notice-host.ini" | head -n 1 | grep -q postgres
  # The host finds the module in the package's private folder, with no configuration.
  loaded=$("$bin/notice-host" --demo --check-module 2>"$tmp/host.err") || { cat "$tmp/host.err" >&2; exit 1; }
  case "$loaded" in
    "$tmp"/root/usr/lib/*/libNotice.so) ;;
    *) echo "the host loaded '$loaded', not the packaged module" >&2; exit 1 ;;
  esac
  printf 'abc' | "$bin/notice-cipher" encrypt | grep -qx '[0-9A-F]\+'
  ;;
desktop-entry)
  desktop-file-validate "$tmp/root/usr/share/applications/notice-host.desktop"
  [ -f "$tmp/root/usr/share/icons/hicolor/scalable/apps/notice-host.svg" ]
  ;;
lintian)
  # The description reads as written: no list separators from the build leak into its lines.
  if dpkg-deb -f "$deb" Description | grep -n ';'; then
    echo "the package description holds a ';'" >&2; exit 1
  fi
  # Only errors fail the check; warnings are printed.
  lintian --fail-on error "$deb"
  ;;
*) echo "usage: check-package.sh programs|desktop-entry|lintian DIR" >&2; exit 2 ;;
esac
