#!/usr/bin/env python3
"""A loopback HTTPS server for tests of the update check and download.

    loopback_https.py DIR [--lifetime SECONDS]

DIR is a private folder of the test. The server makes a self-signed certificate for
127.0.0.1 there (cert.pem, which is also the CA file clients trust, and key.pem), listens
on an ephemeral port of 127.0.0.1, prints the port on a line of its own and serves until
its lifetime (default 120 s) is over or it is killed. Each request line is appended to
DIR/requests.log.

Answers come from DIR/routes.json, read again for every request, so a test can change
them between requests. It maps a path to a route:

    status       the status (default 200)
    body         the body as text, or
    file         the body from this file
    length       the Content-Length to announce (default: the body's)
    location     a Location header (with status 302 unless given)
    rate         bytes per second for the body (default: as fast as possible)
    cut_after    send this many body bytes, then close the connection
    stall_after  send this many body bytes, then send nothing more
    never        read the request and never answer
A path without a route gets 404.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

CHUNK = 256 * 1024


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
             "-keyout", key, "-out", cert],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    folder = "."

    def log_message(self, *args):
        pass

    def route(self):
        try:
            with open(os.path.join(self.folder, "routes.json"), encoding="utf-8") as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        return routes.get(self.path.split("?", 1)[0])

    def do_GET(self):
        with open(os.path.join(self.folder, "requests.log"), "a", encoding="utf-8") as log:
            log.write(f"GET {self.path}\n")
        route = self.route()
        if route is None:
            self.send_error(404)
            return
        if route.get("never"):
            time.sleep(3600)
            return
        if "file" in route:
            size = os.path.getsize(route["file"])
            source = open(route["file"], "rb")
        else:
            body = route.get("body", "").encode("utf-8")
            size = len(body)
            source = None
        status = route.get("status", 302 if "location" in route else 200)
        self.send_response(status)
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Content-Length", str(route.get("length", size)))
        self.end_headers()
        limit = size
        for key in ("cut_after", "stall_after"):
            if key in route:
                limit = min(limit, route[key])
        rate = route.get("rate")
        started = time.monotonic()
        sent = 0
        while sent < limit:
            n = min(CHUNK, limit - sent)
            if rate:
                n = min(n, max(1, rate // 20))
            piece = source.read(n) if source else body[sent:sent + n]
            self.wfile.write(piece)
            sent += len(piece)
            if rate:
                ahead = sent / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
        self.wfile.flush()
        if source:
            source.close()
        if "stall_after" in route:
            time.sleep(3600)
        if "cut_after" in route:
            self.connection.shutdown(socket.SHUT_RDWR)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up are part of the tests


def serve_https(folder, handler, on_port=None):
    """Serves `handler` over TLS on 127.0.0.1:0 in a thread with a certificate made in
    `folder`; prints the port on a line of its own and returns the certificate's path.
    `on_port`, when given, gets the port before anything is printed or served."""
    cert, key = make_certificate(folder)
    server = Server(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    if on_port:
        on_port(server.server_address[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    return cert


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    Handler.folder = args.folder
    serve_https(args.folder, Handler)
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
