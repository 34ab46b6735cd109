#!/usr/bin/env python3
"""A loopback HTTP(S) server for the client tests. Prints "PORT <n>" once it listens.

Routes:
  /echo           the request as received (request line, headers in order with their case) and,
                  over TLS, the ALPN protocols and TLS versions the client offered, as JSON
  /redirect/N     302 to /redirect/N-1; /redirect/0 answers 200 "arrived"
  /slow-redirect/N  waits 400 ms, then 302 to /slow-redirect/N-1; /slow-redirect/0 answers 200
  /redirect-to?URL  302 to URL
  /redirect-status/N?URL  status N with Location URL and an empty body
  /status/N       status N with a short body
  /slow-head/MS   waits MS milliseconds before answering
  /slow-body      announces 1000 bytes, sends 10 and stalls
  /truncated      announces 1000 bytes, sends 10 and closes
  /dribble/N      announces N bytes and sends them one by one, 200 ms apart
  /chunked        a chunked body of three chunks
  /gzip           a gzip body labelled Content-Encoding: gzip
  /bytes/N        N bytes
  /claimed/N      announces N bytes and sends them until done or the client has gone, then
                  prints "SENT /claimed/N <bytes sent>" on standard output
"""
import argparse
import gzip
import http.server
import json
import socket
import ssl
import struct
import sys
import time


def read_client_hello(sock):
    """Peeks at the TLS ClientHello without consuming it; returns (alpn list, versions)."""
    sock.settimeout(5)
    data = b""
    deadline = time.time() + 5
    while time.time() < deadline:
        data = sock.recv(65536, socket.MSG_PEEK)
        if len(data) >= 5 and len(data) >= 5 + struct.unpack(">H", data[3:5])[0]:
            break
        time.sleep(0.01)
    alpn, versions = [], []
    try:
        pos = 5 + 4 + 2 + 32  # record header, handshake header, version, random
        pos += 1 + data[pos]  # session id
        pos += 2 + struct.unpack(">H", data[pos:pos + 2])[0]  # cipher suites
        pos += 1 + data[pos]  # compression methods
        end = pos + 2 + struct.unpack(">H", data[pos:pos + 2])[0]
        pos += 2
        while pos + 4 <= end:
            kind, length = struct.unpack(">HH", data[pos:pos + 4])
            body = data[pos + 4:pos + 4 + length]
            if kind == 16:  # application_layer_protocol_negotiation
                p = 2
                while p < len(body):
                    n = body[p]
                    alpn.append(body[p + 1:p + 1 + n].decode())
                    p += 1 + n
            elif kind == 43:  # supported_versions
                for p in range(1, 1 + body[0], 2):
                    versions.append({0x0304: "TLSv1.3", 0x0303: "TLSv1.2", 0x0302: "TLSv1.1",
                                     0x0301: "TLSv1"}.get(struct.unpack(">H", body[p:p + 2])[0],
                                                          "other"))
            pos += 4 + length
    except (IndexError, struct.error):
        pass
    return alpn, versions


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        route, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if route == "echo":
            conn = self.connection
            info = {"request_line": self.requestline, "headers": list(self.headers.items())}
            if isinstance(conn, ssl.SSLSocket):
                info["alpn_offered"], info["tls_versions_offered"] = conn.client_hello
                info["alpn_selected"] = conn.selected_alpn_protocol()
                info["tls_version"] = conn.version()
            self.send_body(200, json.dumps(info).encode(), "application/json")
        elif route in ("redirect", "slow-redirect"):
            if route == "slow-redirect":
                time.sleep(0.4)  # a server slow to answer each hop
            n = int(arg)
            if n == 0:
                self.send_body(200, b"arrived")
            else:
                self.send_body(302, b"", extra=[("Location", "/%s/%d" % (route, n - 1))])
        elif route == "redirect-to":
            self.send_body(302, b"", extra=[("Location", self.path.split("?", 1)[1])])
        elif route == "redirect-status":
            self.send_body(int(arg), b"", extra=[("Location", self.path.split("?", 1)[1])])
        elif route == "status":
            self.send_body(int(arg), b"status body")
        elif route == "slow-head":
            time.sleep(int(arg) / 1000)
            self.send_body(200, b"late")
        elif route in ("slow-body", "truncated"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            if route == "slow-body":
                time.sleep(10)
            self.close_connection = True
        elif route == "dribble":
            self.send_response(200)
            self.send_header("Content-Length", arg)
            self.end_headers()
            self.wfile.flush()
            for _ in range(int(arg)):
                time.sleep(0.2)
                self.wfile.write(b"d")
                self.wfile.flush()
        elif route == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"first ", b"second ", b"third"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif route == "gzip":
            self.send_body(200, gzip.compress(b"compressed text"), extra=[("Content-Encoding", "gzip")])
        elif route == "claimed":
            self.send_response(200)
            self.send_header("Content-Length", arg)
            self.end_headers()
            sent, piece = 0, b"\0" * 65536
            try:
                while sent < int(arg):
                    self.wfile.write(piece[:int(arg) - sent])
                    sent += min(len(piece), int(arg) - sent)
                self.wfile.flush()
            except (OSError, ssl.SSLError):
                self.close_connection = True
            print("SENT %s %d" % (self.path, sent), flush=True)
        elif route == "bytes":
            self.send_body(200, b"x" * int(arg), "application/octet-stream")
        else:
            self.send_body(404, b"not found")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = None

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread: a client that connects and sends
        # nothing (a browser's spare connection) must not hold up the connections after it.
        if self.tls is not None:
            try:
                hello = read_client_hello(request)
                request = self.tls.wrap_socket(request, server_side=True)
            except Exception:
                request.close()
                return
            request.client_hello = hello
            request.settimeout(30)
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
        tls.set_alpn_protocols(["h2", "http/1.1"])
        server.tls = tls
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
