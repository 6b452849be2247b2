#!/usr/bin/env bash
# Builds and runs the host with the notice module on the embedded database filled with demo data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${NOTICE_BUILD_DIR:-build}/bin/notice-host" --demo "$@"
