#!/usr/bin/env bash
# ftp-server.sh start|stop DIR: the loopback FTP server of the test run.
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?DIR}
here=$(cd "$(dirname "$0")" && pwd)
case "$cmd" in
start)
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null && [ -f "$dir/server.env" ]; then exit 0; fi
  rm -rf "$dir"; mkdir -p "$dir"
  # Debian's interpreter: pyftpdlib is a Debian package, and PATH may lead to another python3.
  py=/usr/bin/python3; [ -x "$py" ] || py=python3
  setsid "$py" "$here/ftp-server.py" "$dir" >"$dir/server.log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do [ -f "$dir/server.env" ] && break; sleep 0.1; done
  [ -f "$dir/server.env" ] || { cat "$dir/server.log" >&2; exit 1; }
  echo "FTP on $(grep port "$dir/server.env")"
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -rf "$dir"
  ;;
*) echo "usage: ftp-server.sh start|stop DIR" >&2; exit 2 ;;
esac
