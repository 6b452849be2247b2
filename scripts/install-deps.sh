#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; skips what is installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  libpng-dev
  libcurl4-openssl-dev
  qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  valgrind libssl-dev
  nettle-dev
  sqlite3 libsqlite3-dev postgresql libpq-dev
  python3 python3-pyftpdlib python3-openssl openssl
  fonts-noto-cjk qt6-translations-l10n
  libreoffice-writer-nogui
  xvfb xauth imagemagick
  poppler-utils
  dpkg-dev file lintian desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
