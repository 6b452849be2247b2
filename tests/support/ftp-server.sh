#!/usr/bin/env bash
# ftp-server.sh start|stop DIR: the loopback FTP servers of the test run (plain, throttled, TLS).
set -euo pipefail
cmd=${1:?start|stop}; dir=${2:?DIR}
here=$(cd "$(dirname "$0")" && pwd)

# A throw-away certificate authority and a server certificate for 127.0.0.1 it issued.
make_tls() {
  local tls=$1
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=notice test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null
  rm -f "$tls/ca.key" "$tls/server.csr"
}

case "$cmd" in
start)
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null && [ -f "$dir/server.env" ]; then exit 0; fi
  rm -rf "$dir"; mkdir -p "$dir"
  make_tls "$dir/tls"
  # Debian's interpreter: pyftpdlib is a Debian package, and PATH may lead to another python3.
  py=/usr/bin/python3; [ -x "$py" ] || py=python3
  setsid "$py" "$here/ftp-server.py" "$dir" >"$dir/server.log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do [ -f "$dir/server.env" ] && break; sleep 0.1; done
  [ -f "$dir/server.env" ] || { cat "$dir/server.log" >&2; exit 1; }
  echo "FTP on $(grep '^port' "$dir/server.env" | tr '\n' ' ')"
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -rf "$dir"
  ;;
*) echo "usage: ftp-server.sh start|stop DIR" >&2; exit 2 ;;
esac
