#!/usr/bin/env python3
"""A loopback HTTPS release server for the update tests. Prints "PORT <n>" once it listens.

Answers GET requests from a routes file that is read again for every request, so a test can
change it while the server runs:
  {"/path": {"status": 200, "body": "text", "type": "application/json"}, ...}
A route may also give "file" (the body is that file's bytes), "headers" (an object of extra
response headers, e.g. a Location), "chunked" (true: chunked transfer without Content-Length,
pieces of "chunk_size" bytes) and "stall_after" (send the head and that many body bytes, then
wait "stall_seconds", default 60, and close).
The query is not part of the lookup; unknown paths answer 404. Every request is appended to the
log file as one JSON line: {"path": "/path?query", "headers": [[name, value], ...]}.
"""
import argparse
import http.server
import json
import ssl
import threading
import time

log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": list(self.headers.items())}) + "\n")
        with open(self.server.routes_path) as f:
            routes = json.load(f)
        route = routes.get(self.path.split("?")[0], {"status": 404, "body": "not found"})
        status = route.get("status", 200)
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status == 204:
            self.end_headers()
            return
        self.send_header("Content-Type", route.get("type", "application/json"))
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            size = route.get("chunk_size", 65536)
            for at in range(0, len(body), size):
                piece = body[at:at + size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "stall_after" in route:
            self.wfile.write(body[:route["stall_after"]])
            self.wfile.flush()
            time.sleep(route.get("stall_seconds", 60))
            self.close_connection = True
            return
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.routes_path, server.log_path = args.routes, args.log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
