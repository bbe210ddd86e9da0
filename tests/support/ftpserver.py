#!/usr/bin/python3
"""FTP server for the transfer client's tests: pyftpdlib on 127.0.0.1 with the host's remote-command
verb RCMD. Every command line it receives is appended to --log (the password masked), so tests can
read what the client sent. The port it listens on is written to --port-file once it is ready."""

import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", default="TILLGROV")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--readonly", action="append", default=[],
                        help="folder (below the root) where uploads are refused")
    parser.add_argument("--die-after", type=int, default=0,
                        help="the server ends itself once an upload has brought this many bytes")
    parser.add_argument("--stall-after", type=int, default=0,
                        help="the server stops reading an upload once it has brought this many bytes, and "
                             "keeps the connections open")
    parser.add_argument("--read-limit", type=int, default=0,
                        help="the server reads an upload at no more than this many bytes a second (plain FTP)")
    parser.add_argument("--refuse", action="append", default=[],
                        help="a file name whose upload is refused with 552 (\"*\": every upload)")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    for folder in args.readonly:
        authorizer.override_perm(args.user, os.path.join(args.root, folder), perm="elr", recursive=True)

    log = open(args.log, "a", buffering=1)
    tls = bool(args.tls_cert)
    base_handler = TLS_FTPHandler if tls else FTPHandler
    base_dtp = TLS_DTPHandler if tls else (ThrottledDTPHandler if args.read_limit else DTPHandler)

    class Dtp(base_dtp):
        read_limit = args.read_limit

        def readable(self):
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

        def handle_read(self):
            super().handle_read()
            if args.die_after and self.tot_bytes_received >= args.die_after:
                log.write("DIED\n")
                os._exit(3)
            if args.stall_after and self.tot_bytes_received >= args.stall_after:
                self.del_channel()

        if not tls:
            # The plain handler binds the read event straight to its own handle_read.
            handle_read_event = handle_read

    class Handler(base_handler):
        proto_cmds = dict(base_handler.proto_cmds)
        proto_cmds["RCMD"] = dict(perm=None, auth=True, arg=True, help="Syntax: RCMD <SP> command (host command).")

        def pre_process_command(self, line, cmd, arg):
            log.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if "*" in args.refuse or os.path.basename(file) in args.refuse:
                self.respond("552 Requested file action aborted. Exceeded storage allocation.")
                return None
            return super().ftp_STOR(file, mode)

        def ftp_RCMD(self, line):
            self.respond("250 RCMD accepted.")

    Handler.authorizer = authorizer
    Handler.dtp_handler = Dtp
    Handler.auth_failed_timeout = 0.1
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    if tls:
        Handler.certfile = args.tls_cert
        Handler.keyfile = args.tls_key
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    temp = args.port_file + ".tmp"
    with open(temp, "w") as out:
        out.write(str(port))
    os.replace(temp, args.port_file)
    try:
        server.serve_forever(handle_exit=True)
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
