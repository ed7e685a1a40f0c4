#!/usr/bin/python3
"""A small FTP server for the upload tests, on 127.0.0.1 only.

Prints "PORT <n>" once it listens. Every command it receives is appended to
the log file (passwords masked), so tests can see what was sent and what not.
With --silent it accepts connections and never answers; with --stall-on CMD
it falls silent once that command arrives; with --login-folder DIR a login
leaves the user in DIR below their home, as servers that log users in
somewhere other than their root do.
"""
import argparse
import logging
import os
import socket
import sys
import time


def log_line(path, text):
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(text + "\n")


def serve_silent(log_path):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        log_line(log_path, "CONNECT")
        held.append(conn)


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    quiet = logging.getLogger("pyftpdlib")
    quiet.addHandler(logging.NullHandler())
    quiet.propagate = False
    authorizer = DummyAuthorizer()
    for entry in args.user:
        name, password, home, perms = entry.split(":", 3)
        folder = os.path.join(args.root, home)
        os.makedirs(folder, exist_ok=True)
        authorizer.add_user(name, password, folder, perm=perms)
        if args.login_folder:
            os.makedirs(os.path.join(folder, args.login_folder), exist_ok=True)

    log_path = args.log

    class Handler(FTPHandler):
        def on_connect(self):
            log_line(log_path, "CONNECT")

        def on_login(self, username):
            if args.login_folder:
                self.fs.cwd = "/" + args.login_folder.strip("/")

        def pre_process_command(self, line, cmd, arg):
            shown = "****" if cmd == "PASS" else (arg or "")
            log_line(log_path, (cmd + " " + shown).rstrip())
            if cmd == args.stall_on:
                time.sleep(3600)  # the whole server falls silent
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    if args.no_size:
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "SIZE"}
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", action="append", default=[],
                        help="name:password:home-below-root:permissions")
    parser.add_argument("--log")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--stall-on", help="fall silent when this command arrives")
    parser.add_argument("--login-folder", help="folder below the home a login leaves the user in")
    args = parser.parse_args()
    if args.silent:
        serve_silent(args.log)
    else:
        serve_ftp(args)


if __name__ == "__main__":
    sys.exit(main())
