#!/usr/bin/env bash
# Configures and builds into build/ (or $NOTICE_BUILD_DIR): every target, or only the targets
# named (and what they need).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NOTICE_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$@"
else
  cmake --build "$build"
fi
