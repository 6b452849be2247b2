#!/usr/bin/env python3
"""A loopback FTP server for the test run (pyftpdlib).

ftp-server.py DIR: serves DIR/root as user "notice" with the password from DIR/password on
three ports: a plain one, a throttled one (data connections at THROTTLE bytes per second, for
abort tests) and one that requires explicit TLS (AUTH TLS) with the certificate DIR/tls/server.pem
issued by the throw-away authority DIR/tls/ca.pem (made by ftp-server.sh). Writes DIR/server.env
once it listens and runs until it is terminated or an hour has passed.
"""
import os
import secrets
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

THROTTLE = 64 * 1024


class PlainHandler(FTPHandler):
    passive_ports = None


class SlowDTP(ThrottledDTPHandler):
    read_limit = THROTTLE
    write_limit = THROTTLE


class ThrottledHandler(FTPHandler):
    passive_ports = None
    dtp_handler = SlowDTP


class TlsDTP(TLS_DTPHandler):
    # A client may start the data connection's handshake before it sends the transfer
    # command; the plain data handler would close a channel that is readable that early.
    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


class TlsHandler(TLS_FTPHandler):
    passive_ports = None
    dtp_handler = TlsDTP
    tls_control_required = True
    tls_data_required = True


def main():
    base = sys.argv[1]
    root = os.path.join(base, "root")
    os.makedirs(root, exist_ok=True)
    password = secrets.token_hex(8)
    with open(os.path.join(base, "password"), "w") as f:
        f.write(password)
    auth = DummyAuthorizer()
    auth.add_user("notice", password, root, perm="elradfmwMT")
    ports = {}
    servers = []
    tls_dir = os.path.join(base, "tls")
    kinds = [("port", PlainHandler), ("port_throttled", ThrottledHandler)]
    if os.path.exists(os.path.join(tls_dir, "server.pem")):
        TlsHandler.certfile = os.path.join(tls_dir, "server.pem")
        TlsHandler.keyfile = os.path.join(tls_dir, "server.key")
        kinds.append(("port_tls", TlsHandler))
    for key, handler in kinds:
        handler.authorizer = auth
        server = FTPServer(("127.0.0.1", 0), handler)
        ports[key] = server.socket.getsockname()[1]
        servers.append(server)
    tmp = os.path.join(base, "server.env.tmp")
    with open(tmp, "w") as f:
        f.write("host=127.0.0.1\n")
        for key, port in ports.items():
            f.write(f"{key}={port}\n")
        f.write(f"throttle={THROTTLE}\n")
        f.write(f"user=notice\npassword_file={os.path.join(base, 'password')}\nroot={root}\n")
        if "port_tls" in ports:
            f.write(f"ca_file={os.path.join(tls_dir, 'ca.pem')}\n")
    os.replace(tmp, os.path.join(base, "server.env"))
    # All servers share one I/O loop: serving one serves them all.
    threading.Timer(3600, servers[0].close_all).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
