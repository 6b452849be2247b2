#!/usr/bin/env bash
# Builds everything and runs the whole test suite. The suite starts and stops its own
# PostgreSQL cluster and FTP server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
jobs=$(nproc)
status=0
( cd "${NOTICE_BUILD_DIR:-build}" && ctest --output-on-failure -j "$jobs" ) || status=$?

# Fuzz targets: a separate clang build with sanitizers, each run for a bounded time.
fuzz=${NOTICE_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$fuzz/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOTICE_FUZZ=ON
fi
cmake --build "$fuzz"
( cd "$fuzz" && ctest --output-on-failure -j "$jobs" ) || status=$?
exit $status
