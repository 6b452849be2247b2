#!/usr/bin/env bash
# pg-server.sh start|stop DIR
# A private PostgreSQL cluster on loopback for the test run. "start" writes DIR/server.env
# (host, port, user) for the tests; "stop" stops the cluster and removes DIR.
# Run as root, the cluster belongs to the postgres user and lives in a folder of its own under
# the temporary folder (DIR may lie below a home folder that postgres cannot enter); DIR/cluster
# names it.
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?DIR}

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "找不到 PostgreSQL 服务器程序：请先运行 scripts/install-deps.sh 安装 postgresql。" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  if [ -f "$dir/server.env" ] && [ -f "$dir/cluster" ] \
     && as_owner "$pgbin/pg_ctl" -D "$(cat "$dir/cluster")/data" status >/dev/null 2>&1; then
    exit 0
  fi
  "$0" stop "$dir"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    cluster=$(mktemp -d "${TMPDIR:-/tmp}/notice-pg.XXXXXX")
    chown postgres "$cluster"
  else
    cluster=$dir
  fi
  echo "$cluster" >"$dir/cluster"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_owner "$pgbin/initdb" -D "$cluster/data" -U notice -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner "$pgbin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $cluster -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$cluster/server.log" >&2; exit 1; }
  printf 'host=127.0.0.1\nport=%s\nuser=notice\n' "$port" >"$dir/server.env.tmp"
  mv "$dir/server.env.tmp" "$dir/server.env"
  echo "PostgreSQL on 127.0.0.1:$port"
  ;;
stop)
  if [ -f "$dir/cluster" ]; then
    cluster=$(cat "$dir/cluster")
    if [ -d "$cluster/data" ]; then
      as_owner "$pgbin/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    [ "$cluster" != "$dir" ] && case "$cluster" in */notice-pg.*) rm -rf "$cluster" ;; esac
  fi
  rm -rf "$dir"
  ;;
*) echo "用法：pg-server.sh start|stop 文件夹" >&2; exit 2 ;;
esac
