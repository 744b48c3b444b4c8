#!/usr/bin/env python3
"""Writes the seed corpus of http2_frontend_fuzz (corpus/http2-client):
clients' frames made with Python's h2, each file one settings byte (see
Http2ClientPlaybook.h) and the frames after the connection preface."""

import os
import random
import sys

import h2.config
import h2.connection
import h2.errors
import hpack

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def client():
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    return conn


def head(path, method="GET", extra=()):
    return [(":method", method), (":scheme", "https"), (":authority", "fuzz.test"), (":path", path), *extra]


def frames(conn):
    data = conn.data_to_send()
    return data[len(PREFACE):] if data.startswith(PREFACE) else data


def one_get(c):
    c.send_headers(1, head("/"), end_stream=True)


def post_with_length(c):
    c.send_headers(1, head("/echo", "POST", [("content-length", "5")]))
    c.send_data(1, b"hello", end_stream=True)


def post_without_length_with_trailers(c):
    c.send_headers(1, head("/echo", "POST", [("content-type", "application/grpc")]))
    c.send_data(1, b"one ", pad_length=7)
    c.send_data(1, b"two")
    c.send_headers(1, [("x-checksum", "42")], end_stream=True)


def many_streams(c):
    for i in range(5):
        c.send_headers(1 + 2 * i, head(f"/{i}", extra=[("cookie", "a=1"), ("cookie", f"b={i}")]),
                       end_stream=True, priority_weight=32)


def reset_midway(c):
    c.send_headers(1, head("/upload", "PUT"))
    c.send_data(1, b"part")
    c.reset_stream(1, error_code=h2.errors.ErrorCodes.CANCEL)
    c.send_headers(3, head("/after"), end_stream=True)


def header_block_over_continuation(c):
    c.send_headers(1, head("/big", extra=[(f"x-big-{i}", "b" * 15000) for i in range(3)]), end_stream=True)


def raw_frame(kind, flags, stream, payload):
    return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + stream.to_bytes(4, "big") + payload


def header_block_over_16_continuations(c):
    # As many CONTINUATION frames as the frontend lets follow one HEADERS
    # frame: the block must still be read whole. The frames are made by
    # hand, as h2 splits a block only at the frame size.
    encoder = hpack.Encoder()
    block = encoder.encode(head("/split", extra=[(f"x-part-{i}", "p" * 40) for i in range(24)]))
    pieces = [block[i * len(block) // 17:(i + 1) * len(block) // 17] for i in range(17)]
    out = raw_frame(0x1, 0x1, 1, pieces[0])  # HEADERS, END_STREAM
    for i, piece in enumerate(pieces[1:]):
        out += raw_frame(0x9, 0x4 if i == 15 else 0x0, 1, piece)  # CONTINUATION, the last with END_HEADERS
    out += raw_frame(0x1, 0x5, 3, encoder.encode(head("/after")))
    return out


def oversized_field(c):
    c.send_headers(1, head("/before"), end_stream=True)
    c.send_headers(3, head("/huge", extra=[("x-huge", "b" * 100000)]), end_stream=True)
    c.send_headers(5, head("/after"), end_stream=True)


def never_indexed_oversized(c):
    c.send_headers(1, head("/huge", extra=[hpack.NeverIndexedHeaderTuple("x-huge", "b" * 70000)]), end_stream=True)
    c.send_headers(3, head("/after"), end_stream=True)


def ping_window_and_goaway(c):
    c.ping(b"12345678")
    c.increment_flow_control_window(100000)
    c.send_headers(1, head("/"), end_stream=True)
    c.close_connection()


def head_and_options(c):
    c.send_headers(1, head("/", "HEAD"), end_stream=True)
    c.send_headers(3, head("*", "OPTIONS"), end_stream=True)


CASES = [
    ("one-get", 0x00, one_get),
    ("one-get-read-in-97-byte-pieces", 0x01, one_get),
    ("post-with-length-answered-before-read", 0x40, post_with_length),
    ("post-without-length-with-trailers-answered-chunked", 0x80, post_without_length_with_trailers),
    ("many-streams-with-split-cookies", 0x00, many_streams),
    ("reset-midway-never-answered", 0xC0, reset_midway),
    ("header-block-over-continuation", 0x03, header_block_over_continuation),
    ("header-block-over-16-continuations", 0x02, header_block_over_16_continuations),
    ("oversized-field-between-two-streams", 0x00, oversized_field),
    ("never-indexed-oversized-field", 0x05, never_indexed_oversized),
    ("ping-window-and-goaway", 0x00, ping_window_and_goaway),
    ("head-and-options", 0x80, head_and_options),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "http2-client")
    os.makedirs(out, exist_ok=True)
    for name, settings, play in CASES:
        c = client()
        raw = play(c) or b""
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([settings]) + frames(c) + raw)
    rng = random.Random(42)
    with open(os.path.join(out, "bytes-at-random"), "wb") as f:
        f.write(bytes([0x02]) + bytes(rng.randrange(256) for _ in range(2000)))


if __name__ == "__main__":
    main()
