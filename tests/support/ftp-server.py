#!/usr/bin/env python3
"""A loopback FTP server for the test run (pyftpdlib).

ftp-server.py DIR: serves DIR/root as user "notice" with the password from DIR/password,
writes DIR/server.env (host, port, user, password file, root) once it listens, and runs
until it is terminated or an hour has passed.
"""
import os
import secrets
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    base = sys.argv[1]
    root = os.path.join(base, "root")
    os.makedirs(root, exist_ok=True)
    password = secrets.token_hex(8)
    with open(os.path.join(base, "password"), "w") as f:
        f.write(password)
    auth = DummyAuthorizer()
    auth.add_user("notice", password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = auth
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    tmp = os.path.join(base, "server.env.tmp")
    with open(tmp, "w") as f:
        f.write(f"host=127.0.0.1\nport={port}\nuser=notice\npassword_file={os.path.join(base, 'password')}\nroot={root}\n")
    os.replace(tmp, os.path.join(base, "server.env"))
    threading.Timer(3600, server.close_all).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
