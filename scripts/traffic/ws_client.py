#!/usr/bin/env python3
"""A WebSocket round trip with the origin's /ws, through an HTTP proxy or
directly: the upgrade goes out as an absolute-form request to the proxy (as
browsers send plain-HTTP WebSockets to one), then a few text messages, a
binary one and a ping are echoed, and the close is answered. Exits 0 when
every echo came back as sent.

    ws_client.py ORIGIN_PORT [PROXY_PORT]
"""

import base64
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from origin import encode_frame, read_frame, websocket_accept  # noqa: E402

MESSAGES = [
    (0x1, b'{"type":"subscribe","channel":"orders"}'),
    (0x1, "h\u00e9llo, w\u00f6rld \u2713".encode("utf-8")),
    (0x1, b"x" * 300),  # a 16-bit length
    (0x2, bytes(range(256))),
]


def read_head(stream):
    lines = []
    while True:
        line = stream.readline(65536)
        if not line:
            raise ConnectionError("connection closed in the response head")
        if line in (b"\r\n", b"\n"):
            return lines
        lines.append(line.decode("latin-1").rstrip("\r\n"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    origin_port = int(sys.argv[1])
    proxy_port = int(sys.argv[2]) if len(sys.argv) == 3 else None
    authority = "127.0.0.1:%d" % origin_port
    target = "http://%s/ws" % authority if proxy_port else "/ws"
    key = base64.b64encode(os.urandom(16)).decode("ascii")

    with socket.create_connection(("127.0.0.1", proxy_port or origin_port), timeout=10) as connection:
        stream = connection.makefile("rwb", buffering=0)
        reader = connection.makefile("rb")
        stream.write(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                      "Origin: http://%s\r\nUser-Agent: vardun-traffic/1.0\r\n\r\n"
                      % (target, authority, key, authority)).encode("ascii"))
        head = read_head(reader)
        status = head[0].split(" ", 2)
        if len(status) < 2 or status[1] != "101":
            sys.exit("websocket: no upgrade: %s" % " | ".join(head))
        fields = {line.split(":", 1)[0].strip().lower(): line.split(":", 1)[1].strip()
                  for line in head[1:] if ":" in line}
        if fields.get("sec-websocket-accept") != websocket_accept(key):
            sys.exit("websocket: wrong Sec-WebSocket-Accept: %r" % fields.get("sec-websocket-accept"))

        exchanges = MESSAGES + [(0x9, b"are you there")]
        for opcode, payload in exchanges:
            stream.write(encode_frame(opcode, payload, mask=os.urandom(4)))
            _, answer_opcode, answer = read_frame(reader)
            expected = 0xA if opcode == 0x9 else opcode
            if (answer_opcode, answer) != (expected, payload):
                sys.exit("websocket: sent opcode %d %r, got opcode %d %r"
                         % (opcode, payload[:40], answer_opcode, answer[:40]))

        stream.write(encode_frame(0x8, b"\x03\xe8done", mask=os.urandom(4)))
        _, opcode, payload = read_frame(reader)
        if opcode != 0x8 or payload[:2] != b"\x03\xe8":
            sys.exit("websocket: no close 1000 in answer, got opcode %d %r" % (opcode, payload))
    print("websocket: %d messages echoed, closed" % len(exchanges))


if __name__ == "__main__":
    try:
        main()
    except (OSError, ConnectionError, ValueError) as error:
        sys.exit("websocket: %s" % error)
