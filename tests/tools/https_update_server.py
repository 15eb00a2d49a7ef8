#!/usr/bin/env python3
"""A throwaway HTTPS update server on 127.0.0.1 for the update tests.

Makes a private CA and a certificate for 127.0.0.1 signed by it (openssl, in --dir), then
serves and prints "PORT <n>" once it listens. It stops by itself when its standard input closes
(the test that started it is gone) or after --lifetime seconds at the latest. Paths:
  /files/NAME             the file --dir/NAME
  /redirect-http/NAME     302 to http://127.0.0.1:<port>/files/NAME
  /redirect-https/NAME    302 to https://127.0.0.1:<port>/files/NAME
  /stall                  headers, then nothing for a minute
  /trickle                headers announcing 100000 bytes, then one byte every 0.2 s for a minute
  /status500/NAME         the file --dir/NAME with status 500
  /endless                zeros until the client goes away
"""

import argparse
import http.server
import os
import pathlib
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(folder: pathlib.Path) -> None:
    def run(*args: str) -> None:
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Quillstream test CA", "-days", "2",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    (folder / "server.ext").write_text("subjectAltName=IP:127.0.0.1\n"
                                       "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    folder: pathlib.Path
    port = 0

    def log_message(self, *_args) -> None:
        pass

    def redirect(self, scheme: str, name: str) -> None:
        self.send_response(302)
        self.send_header("Location", f"{scheme}://127.0.0.1:{self.port}/files/{name}")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self) -> None:  # noqa: N802 (the base class's name)
        path = self.path.split("?", 1)[0]
        try:
            if path.startswith("/files/"):
                target = self.folder / path[len("/files/"):]
                if not target.is_file() or target.parent != self.folder:
                    self.send_error(404)
                    return
                body = target.read_bytes()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif path.startswith("/status500/"):
                target = self.folder / path[len("/status500/"):]
                body = target.read_bytes() if target.is_file() else b""
                self.send_response(500)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif path.startswith("/redirect-http/"):
                self.redirect("http", path[len("/redirect-http/"):])
            elif path.startswith("/redirect-https/"):
                self.redirect("https", path[len("/redirect-https/"):])
            elif path == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.flush()
                time.sleep(60)
            elif path == "/trickle":
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                self.wfile.flush()
                for _ in range(300):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.2)
            elif path == "/endless":
                self.send_response(200)
                self.end_headers()
                chunk = b"\0" * 65536
                while True:
                    self.wfile.write(chunk)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=900.0)
    args = parser.parse_args()
    folder = pathlib.Path(args.dir).resolve()
    make_certificates(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(folder / "server.pem", folder / "server.key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    Handler.port = server.server_address[1]
    print(f"PORT {Handler.port}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Whatever happens to the test, the server does not outlive it.
    watcher = threading.Thread(target=sys.stdin.buffer.read, daemon=True)
    watcher.start()
    watcher.join(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
