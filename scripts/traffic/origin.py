#!/usr/bin/env python3
"""A local origin server with realistic responses, for screenshots and
end-to-end runs through Vardun. Loopback only; the port is the system's
choice and is printed first ("port N"), then the server runs until killed.

    python3 scripts/traffic/origin.py [--verbose] [--record FILE]

--record FILE appends each request as it arrived to FILE, one JSON object a
line: its method, target, fields ([name, value] in order) and body (base64,
the bytes on the wire, before any Content-Encoding is undone).

A request body labelled Content-Encoding: gzip is decoded before it is read;
one that does not decode is answered 400.

Routes:
  GET  /                 HTML page (links to the rest)
  GET  /api/users        JSON array
  POST /api/login        JSON or form credentials -> token (400 without)
  GET  /api/stats        JSON, gzip-encoded when the client accepts gzip
  GET  /api/orders       a JSON array of 2000 orders (some 250 kB)
  GET  /image.png        a small PNG made here
  GET  /image-WxH.png    a PNG of W by H pixels (each 2 to 2000)
  GET  /form             HTML form
  POST /form             urlencoded or multipart -> JSON echo of the fields
  POST /echo             any body -> JSON of its type, size and sha256
  GET  /redirect         302 to /api/users
  GET  /error            500 with a JSON error body
  GET  /ws               WebSocket echo (text and binary), until a close
  GET  /slow?seconds=N   JSON whose first half comes at once and the rest
                         after N seconds (default 30, at most 600)
  GET  /export?part=N    a 16 MB export of JSON lines, gzip-encoded (about
                         110 kB on the wire): a session with much to search
  anything else          404 with a JSON error body
"""

import base64
import email.parser
import email.policy
import gzip
import hashlib
import http.server
import json
import re
import socket
import struct
import sys
import threading
import time
import urllib.parse
import zlib

WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MAX_BODY = 16 * 1024 * 1024
MAX_FRAME = 1024 * 1024

USERS = [
    {"id": 1, "name": "Ada Byron", "email": "ada@example.com", "role": "admin", "active": True},
    {"id": 2, "name": "Grace Murray", "email": "grace@example.com", "role": "editor", "active": True},
    {"id": 3, "name": "Edsger Wybe", "email": "edsger@example.com", "role": "viewer", "active": False},
    {"id": 4, "name": "Barbara Liskov", "email": "barbara@example.com", "role": "editor", "active": True},
]

HTML_PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Acme Dashboard</title>
<style>
body { font-family: sans-serif; margin: 2em; color: #222; }
nav a { margin-right: 1em; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 4px 8px; }
</style>
</head>
<body>
<nav><a href="/api/users">Users</a><a href="/form">Contact</a><a href="/api/stats">Stats</a></nav>
<h1>Acme Dashboard</h1>
<p>Welcome back. Here is today&rsquo;s summary.</p>
<img src="/image.png" alt="logo" width="32" height="32">
<table>
<tr><th>Metric</th><th>Value</th></tr>
<tr><td>Requests</td><td>12,408</td></tr>
<tr><td>Errors</td><td>17</td></tr>
</table>
<script>fetch("/api/users").then(r => r.json()).then(u => console.log(u.length));</script>
</body>
</html>
"""

FORM_PAGE = """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Contact</title></head>
<body>
<form method="post" action="/form">
<input name="name"> <input name="email"> <textarea name="message"></textarea>
<button>Send</button>
</form>
<form method="post" action="/form" enctype="multipart/form-data">
<input name="title"> <input type="file" name="attachment"> <button>Upload</button>
</form>
</body></html>
"""


def make_png(width=32, height=32):
    """A valid RGB PNG: a diagonal gradient, drawn without any image library."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows += bytes((x * 255 // (width - 1), y * 255 // (height - 1), 160))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


PNG_IMAGE = make_png()

# Larger than a small body record limit, so that a cut JSON can be seen.
ORDERS = (json.dumps([{"order": 100000 + n, "customer": USERS[n % len(USERS)]["email"],
                       "status": ("shipped", "pending", "returned")[n % 3],
                       "total": round(10 + n * 0.37, 2), "items": n % 7 + 1}
                      for n in range(2000)], indent=2) + "\n").encode()


def websocket_accept(key):
    return base64.b64encode(hashlib.sha1(key.encode("ascii") + WEBSOCKET_GUID).digest()).decode("ascii")


def read_exactly(stream, count):
    data = stream.read(count)
    if data is None or len(data) != count:
        raise ConnectionError("connection closed in a frame")
    return data


def read_frame(stream):
    """One frame: (fin, opcode, payload), the payload unmasked."""
    first, second = read_exactly(stream, 2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exactly(stream, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exactly(stream, 8))[0]
    if length > MAX_FRAME:
        raise ConnectionError("frame too large")
    mask = read_exactly(stream, 4) if second & 0x80 else None
    payload = read_exactly(stream, length)
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bool(first & 0x80), first & 0x0F, payload


def encode_frame(opcode, payload, mask=None):
    """One final frame; `mask` (4 bytes) for frames a client sends."""
    head = bytearray([0x80 | opcode])
    mask_bit = 0x80 if mask else 0
    if len(payload) < 126:
        head.append(mask_bit | len(payload))
    elif len(payload) < 1 << 16:
        head.append(mask_bit | 126)
        head += struct.pack(">H", len(payload))
    else:
        head.append(mask_bit | 127)
        head += struct.pack(">Q", len(payload))
    if mask:
        head += mask
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes(head) + payload


EVENTS = [
    "retry: 3000\n\n",
    'id: 1\nevent: status\ndata: {"state": "connected", "server": "acme-1"}\n\n',
    'id: 2\nevent: price\ndata: {"symbol": "ACME", "price": 101.25, "change": 0.42}\n\n',
    "event: heartbeat\ndata: ping\n\n",
    'id: 3\nevent: price\ndata: {"symbol": "ACME", "price": 101.31, "change": 0.48}\n\n',
    'id: 4\nevent: notice\ndata: <notice level="info"><text>Markets close at 16:00</text></notice>\n\n',
    'id: 5\nevent: price\ndata: {"symbol": "ACME", "price": 100.97,\ndata:  "change": 0.14}\n\n',
    "event: heartbeat\ndata: ping\n\n",
    "id: 6\nevent: done\ndata: [DONE]\n\n",
]


EXPORT = []


def export_body():
    """16 MB of order records, one JSON object a line, gzip-compressed once
    and served the same every time."""
    if not EXPORT:
        # Sixty records repeated: small on the wire, large once decoded.
        block = "".join(
            json.dumps({"order": 100000 + n, "customer": USERS[n % len(USERS)]["email"],
                        "status": ("shipped", "pending", "returned")[n % 3],
                        "total": round(10 + n * 0.37, 2), "items": n % 7 + 1}) + "\n"
            for n in range(60)).encode("utf-8")
        text = block * (16 * 1024 * 1024 // len(block) + 1)
        EXPORT.append(gzip.compress(text[:16 * 1024 * 1024], 6))
    return EXPORT[0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AcmeOrigin/1.0"
    verbose = False
    record_path = None
    record_lock = threading.Lock()
    timeout = 30

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if self.verbose:
            sys.stderr.write("origin: %s\n" % (format % args))

    # Requests

    def record(self, body):
        if not self.record_path:
            return
        entry = {"method": self.command, "target": self.path, "fields": [list(item) for item in self.headers.items()],
                 "body": base64.b64encode(body).decode("ascii")}
        with self.record_lock, open(self.record_path, "a") as record:
            record.write(json.dumps(entry) + "\n")

    def read_body(self):
        """The body as sent, recorded, with its Content-Encoding undone."""
        body = self.read_raw_body()
        self.record(body)
        coding = self.headers.get("Content-Encoding", "").strip().lower()
        if coding in ("gzip", "x-gzip"):
            try:
                return gzip.decompress(body)
            except (OSError, EOFError, zlib.error) as error:
                raise ValueError("not gzip: %s" % error) from None
        if coding not in ("", "identity"):
            raise ValueError("unknown Content-Encoding %s" % coding)
        return body

    def read_raw_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass  # trailers
                    return bytes(body)
                if len(body) + size > MAX_BODY:
                    raise ValueError("body too large")
                body += read_exactly(self.rfile, size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            raise ValueError("body too large")
        return read_exactly(self.rfile, length) if length else b""

    def fields_of(self, body):
        """The fields of a JSON, urlencoded or multipart body, or None."""
        content_type = self.headers.get("Content-Type", "")
        kind = content_type.split(";")[0].strip().lower()
        if kind == "application/json":
            value = json.loads(body or b"null")
            return value if isinstance(value, dict) else None
        if kind == "application/x-www-form-urlencoded":
            return {k: v[-1] for k, v in urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True).items()}
        if kind == "multipart/form-data":
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
            if not message.is_multipart():
                return None
            fields = {}
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                content = part.get_payload(decode=True) or b""
                filename = part.get_filename()
                if filename is not None:
                    fields[name] = {"filename": filename, "contentType": part.get_content_type(),
                                    "size": len(content), "sha256": hashlib.sha256(content).hexdigest()}
                else:
                    fields[name] = content.decode(part.get_content_charset() or "utf-8", "replace")
            return fields
        return None

    # Responses

    def send(self, status, body, content_type, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if not any(name.lower() == "cache-control" for name, _ in headers):
            self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value, headers=()):
        self.send(status, json.dumps(value, indent=2) + "\n", "application/json; charset=utf-8", headers)

    def send_error_json(self, status, message, code):
        self.send_json(status, {"error": {"code": code, "message": message, "status": status}})

    def do_HEAD(self):
        self.record(b"")
        self.do_GET()

    def do_GET(self):
        if self.command == "GET":
            self.record(b"")
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self.send(200, HTML_PAGE, "text/html; charset=utf-8")
        elif path == "/api/users":
            self.send_json(200, USERS, [("X-Total-Count", str(len(USERS)))])
        elif path == "/api/stats":
            self.send_stats()
        elif path == "/api/orders":
            self.send(200, ORDERS, "application/json; charset=utf-8")
        elif path == "/image.png":
            self.send(200, PNG_IMAGE, "image/png", [("Cache-Control", "max-age=3600")])
        elif sized := re.fullmatch(r"/image-(\d{1,4})x(\d{1,4})\.png", path):
            width, height = int(sized.group(1)), int(sized.group(2))
            if 2 <= width <= 2000 and 2 <= height <= 2000:
                self.send(200, make_png(width, height), "image/png")
            else:
                self.send_error_json(404, "No route for %s" % path, "not_found")
        elif path == "/form":
            self.send(200, FORM_PAGE, "text/html; charset=utf-8")
        elif path == "/redirect":
            self.send(302, "", "text/plain", [("Location", "/api/users")])
        elif path == "/error":
            self.send_error_json(500, "The database did not answer in time.", "upstream_timeout")
        elif path == "/ws":
            self.serve_websocket()
        elif path == "/slow":
            self.send_slowly()
        elif path == "/events":
            self.send_events()
        elif path == "/export":
            self.send(200, export_body(), "application/x-ndjson; charset=utf-8", [("Content-Encoding", "gzip")])
        else:
            self.send_error_json(404, "No route for %s" % path, "not_found")

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        try:
            body = self.read_body()
            fields = self.fields_of(body)
        except (ValueError, UnicodeDecodeError, ConnectionError) as error:
            self.close_connection = True
            self.send_error_json(400, "Unreadable body: %s" % error, "bad_body")
            return
        if path == "/api/login":
            if not fields or not fields.get("username") or not fields.get("password"):
                self.send_error_json(400, "username and password are required", "missing_credentials")
                return
            token = hashlib.sha256(("token:" + str(fields["username"])).encode()).hexdigest()[:32]
            self.send_json(200, {"token": token, "user": fields["username"], "expiresIn": 3600},
                           [("Set-Cookie", "session=%s; Path=/; HttpOnly; SameSite=Lax" % token[:16])])
        elif path == "/echo":
            self.send_json(200, {"contentType": self.headers.get("Content-Type", ""), "size": len(body),
                                 "sha256": hashlib.sha256(body).hexdigest()})
        elif path == "/form":
            if fields is None:
                self.send_error_json(415, "Send a form", "unsupported_media_type")
                return
            kind = self.headers.get("Content-Type", "").split(";")[0].strip()
            self.send_json(200, {"received": fields, "contentType": kind})
        else:
            self.send_error_json(404, "No route for %s" % path, "not_found")

    def send_stats(self):
        stats = {"period": "24h", "requests": 12408, "errors": 17,
                 "latencyMs": {"p50": 42, "p90": 118, "p99": 480},
                 "endpoints": [{"path": "/api/users", "count": 5120}, {"path": "/api/login", "count": 830}]}
        body = (json.dumps(stats, indent=2) + "\n").encode()
        accepted = [item.split(";")[0].strip().lower() for item in self.headers.get("Accept-Encoding", "").split(",")]
        if "gzip" in accepted:
            self.send(200, gzip.compress(body), "application/json; charset=utf-8",
                      [("Content-Encoding", "gzip"), ("Vary", "Accept-Encoding")])
        else:
            self.send(200, body, "application/json; charset=utf-8", [("Vary", "Accept-Encoding")])

    def send_slowly(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            seconds = min(max(float(query.get("seconds", ["30"])[0]), 0.0), 600.0)
        except ValueError:
            self.send_error_json(400, "seconds must be a number", "bad_seconds")
            return
        body = (json.dumps({"report": "quarterly", "rows": list(range(200))}, indent=2) + "\n").encode()
        half = len(body) // 2
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            self.wfile.write(body[:half])
            self.wfile.flush()
            time.sleep(seconds)
            self.wfile.write(body[half:])
        except ConnectionError:
            self.close_connection = True

    def send_events(self):
        """A short event stream (JSON prices, an XML notice, heartbeats), one
        event every 0.1 s, ended by closing the connection."""
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream; charset=utf-8")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        try:
            for event in EVENTS:
                self.wfile.write(event.encode("utf-8"))
                self.wfile.flush()
                time.sleep(0.1)
        except ConnectionError:
            pass

    def serve_websocket(self):
        key = self.headers.get("Sec-WebSocket-Key", "")
        upgrade = self.headers.get("Upgrade", "").lower()
        connection = [token.strip().lower() for token in self.headers.get("Connection", "").split(",")]
        if upgrade != "websocket" or "upgrade" not in connection or not key:
            self.send_error_json(426, "This endpoint speaks WebSocket only", "upgrade_required")
            return
        self.send_response(101, "Switching Protocols")
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", websocket_accept(key))
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        try:
            while True:
                fin, opcode, payload = read_frame(self.rfile)
                if opcode in (0x1, 0x2):  # text, binary: echoed
                    self.wfile.write(encode_frame(opcode, payload))
                elif opcode == 0x9:  # ping
                    self.wfile.write(encode_frame(0xA, payload))
                elif opcode == 0x8:  # close: answered with the same code
                    self.wfile.write(encode_frame(0x8, payload[:2]))
                    break
                self.wfile.flush()
        except (ConnectionError, socket.timeout, ValueError):
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    arguments = sys.argv[1:]
    Handler.verbose = "--verbose" in arguments
    if "--record" in arguments:
        Handler.record_path = arguments[arguments.index("--record") + 1]
    server = Server(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
