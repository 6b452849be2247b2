#!/usr/bin/env bash
# Builds and runs the host with the notice module on the embedded database filled with demo data.
# Only the host, the module and the libraries they load are built, not the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${NOTICE_BUILD_DIR:-build}
if [ ! -f "$build/bin/notice-host" ]; then
  echo "首次运行：正在编译站点客户端和消息处理模块（双核机器约需 4 分钟，之后再运行只需几秒）…"
fi
scripts/build.sh notice-host Notice
exec "$build/bin/notice-host" --demo "$@"
