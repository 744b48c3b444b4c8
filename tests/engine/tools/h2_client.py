#!/usr/bin/env python3
"""An HTTP/2 client for the proxy tests, on the h2 library: reaches an
origin through the proxy's CONNECT and TLS, plays one scenario and prints
what it saw as one JSON object. Loopback only."""

import argparse
import json
import os
import socket
import ssl
import sys
import time

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import h2.settings
import hpack


def tunnel(proxy_port, host, port, cafile, protocols=("h2",)):
    sock = socket.create_connection(("127.0.0.1", proxy_port), timeout=20)
    sock.sendall(f"CONNECT {host}:{port} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        piece = sock.recv(4096)
        if not piece:
            raise SystemExit("the proxy closed the tunnel")
        answer += piece
    if not answer.startswith(b"HTTP/1.1 200"):
        raise SystemExit("CONNECT refused: " + answer.decode(errors="replace"))
    context = ssl.create_default_context(cafile=cafile)
    context.set_alpn_protocols(list(protocols))
    tls = context.wrap_socket(sock, server_hostname=host)
    if tls.selected_alpn_protocol() != protocols[0]:
        raise SystemExit("no h2: " + str(tls.selected_alpn_protocol()))
    return tls


class Client:
    def __init__(self, sock, authority, scheme="https"):
        self.sock = sock
        self.authority = authority
        self.scheme = scheme
        self.conn = h2.connection.H2Connection(
            config=h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        # Heads as large as the proxy passes on (64 KiB of HTTP/1.1 text
        # weigh more as a header list: 32 bytes a field are added).
        self.conn.decoder.max_header_list_size = 1 << 20
        self.conn.initiate_connection()
        self.flush()
        self.streams = {}
        self.pings = 0

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def request(self, method, path, headers=(), end_stream=True):
        stream_id = self.conn.get_next_available_stream_id()
        self.conn.send_headers(stream_id, [(":method", method), (":scheme", self.scheme),
                                           (":authority", self.authority), (":path", path), *headers],
                               end_stream=end_stream)
        self.streams[stream_id] = {"status": None, "headers": [], "body": b"", "trailers": [],
                                   "ended": False, "reset": None}
        self.flush()
        return stream_id

    def pump(self, until):
        """Reads frames until until() holds or the connection ends."""
        while not until():
            data = self.sock.recv(65536)
            if not data:
                return False
            for event in self.conn.receive_data(data):
                self.handle(event)
            self.flush()
        return True

    def handle(self, event):
        stream = self.streams.get(getattr(event, "stream_id", None))
        if isinstance(event, h2.events.ResponseReceived):
            stream["headers"] = list(event.headers)
            stream["status"] = int(dict(event.headers)[":status"])
        elif isinstance(event, h2.events.DataReceived):
            stream["body"] += event.data
            self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.TrailersReceived):
            stream["trailers"] = list(event.headers)
        elif isinstance(event, h2.events.StreamEnded):
            stream["ended"] = True
        elif isinstance(event, h2.events.StreamReset):
            stream["reset"] = int(event.error_code)
        elif isinstance(event, h2.events.PingReceived):
            self.pings += 1  # h2 has its answer ready

    def send_window(self, stream_id, left):
        """Sends up to `left` bytes of body, as much as the windows allow now;
        returns how many went."""
        window = min(self.conn.local_flow_control_window(stream_id), self.conn.max_outbound_frame_size, left)
        if window > 0:
            self.conn.send_data(stream_id, b"u" * window)
            self.flush()
        return max(window, 0)

    def done(self, stream_id):
        s = self.streams[stream_id]
        return s["ended"] or s["reset"] is not None

    def report(self, stream_id):
        s = self.streams[stream_id]
        return {"status": s["status"], "body": s["body"].decode(errors="replace"), "headers": s["headers"],
                "trailers": s["trailers"], "ended": s["ended"], "reset": s["reset"]}


def upload(client, args):
    """A body without content-length in three DATA frames, then trailers."""
    sid = client.request("POST", "/echo", [("x-kind", "upload")], end_stream=False)
    for piece in (b"one ", b"two ", b"three"):
        client.conn.send_data(sid, piece)
        client.flush()
    client.conn.send_headers(sid, [("x-checksum", "42")], end_stream=True)
    client.flush()
    client.pump(lambda: client.done(sid))
    return {"upload": client.report(sid)}


def post(client, args):
    """POSTs --body to --path, with a content-length when --length and
    trailers after it (x-checksum: 42) when --trailers; with --open the
    stream is left open after the body, so the answer finds the upload
    under way."""
    body = args.body.encode()
    fields = [("content-length", str(len(body)))] if args.length else []
    if args.warm:
        # A stream before it, so that this one goes on the server connection
        # that one made.
        first = client.request("GET", "/hello")
        client.pump(lambda: client.done(first))
    sid = client.request("POST", args.path, fields, end_stream=False)
    if args.open and args.size:
        # --size bytes of body as the windows allow, until the answer ended
        # the stream (the rest is never sent).
        sent = 0
        while sent < args.size and not client.done(sid):
            went = client.send_window(sid, args.size - sent)
            sent += went
            if not went and not client.pump(
                    lambda: client.done(sid) or client.conn.local_flow_control_window(sid) > 0):
                break
        client.pump(lambda: client.done(sid))
        return {"post": {**client.report(sid), "sent": sent}}
    if args.open:
        client.conn.send_data(sid, body)
        client.flush()
        client.pump(lambda: client.done(sid))
        return {"post": client.report(sid)}
    if body:
        client.conn.send_data(sid, body, end_stream=not args.trailers)
    if args.trailers:
        client.conn.send_headers(sid, [("x-checksum", "42")], end_stream=True)
    elif not body:
        client.conn.end_stream(sid)
    client.flush()
    client.pump(lambda: client.done(sid))
    return {"post": client.report(sid)}


def later(client, args):
    """GETs the paths of --paths one after another on one connection. The
    one of --cancel is reset (with --reset-code) once a file "asked" is in
    --signal-dir (the test's origin makes it when the request came); the
    others are read to their end."""
    result = {}
    for path in args.paths.split(","):
        sid = client.request("GET", path)
        if path == args.cancel:
            deadline = time.monotonic() + 20
            while not os.path.exists(args.signal_dir + "/asked") and time.monotonic() < deadline:
                time.sleep(0.02)
            client.conn.reset_stream(sid, error_code=args.reset_code)
            client.streams[sid]["reset"] = args.reset_code
            client.flush()
        else:
            client.pump(lambda: client.done(sid))
        result[path] = client.report(sid)
    return result


def pair(client, args):
    """GET /hello, then the two streams of --paths at once; the one of
    --cancel is reset (--reset-code) after --delay ms, the other read to its
    end."""
    first = client.request("GET", "/hello")
    client.pump(lambda: client.done(first))
    sids = {path: client.request("GET", path) for path in args.paths.split(",")}
    time.sleep(args.delay / 1000)
    client.conn.reset_stream(sids[args.cancel], error_code=args.reset_code)
    client.streams[sids[args.cancel]]["reset"] = args.reset_code
    client.flush()
    client.pump(lambda: all(client.done(sid) for sid in sids.values()))
    return {path: client.report(sid) for path, sid in sids.items()}


def cancel(client, args):
    """A large answer cancelled after its first bytes; a second stream on
    the same connection still gets its answer."""
    sid = client.request("GET", "/big/50000000")
    client.pump(lambda: len(client.streams[sid]["body"]) > 0 or client.done(sid))
    client.conn.reset_stream(sid, error_code=h2.errors.ErrorCodes.CANCEL)
    client.flush()
    other = client.request("GET", "/hello")
    client.pump(lambda: client.done(other))
    return {"other": client.report(other)}


def paths(client, args):
    """GETs every path of --paths at once on one connection; the one of
    --cancel is reset (with --reset-code, CANCEL unless told) as soon as all
    were sent. With --open that one is a POST instead, its body (--body,
    without content-length) under way when it is reset."""
    sids = {}
    for path in args.paths.split(","):
        if args.open and path == args.cancel:
            sids[path] = client.request("POST", path, end_stream=False)
            client.conn.send_data(sids[path], args.body.encode())
            client.flush()
        else:
            sids[path] = client.request("GET", path)
    if args.cancel:
        client.conn.reset_stream(sids[args.cancel], error_code=args.reset_code)
        client.streams[sids[args.cancel]]["reset"] = args.reset_code
        client.flush()
    client.pump(lambda: all(client.done(sid) for sid in sids.values()))
    return {path: client.report(sid) for path, sid in sids.items()}


def headers(client, args):
    """GET /seen with --size bytes of fields (of 30,000 bytes at most each):
    more than one frame holds the head (CONTINUATION)."""
    fields = []
    left = args.size
    while left > 0:
        fields.append((f"x-big-{len(fields)}", "b" * min(left, 30000)))
        left -= 30000
    sid = client.request("GET", "/seen", fields)
    client.pump(lambda: client.done(sid))
    report = client.report(sid)
    report["body"] = report["body"][:200]
    return {"headers": report}


def counted(client, args):
    """GET /seen with --size fields of its own; with --path, that path
    instead and no fields of its own. With --sensitive, one stream after
    the other, each with one field HTTP/2 does not allow (sent unchecked):
    {name: what that stream got}."""
    def run(path, fields):
        sid = client.request("GET", path, fields)
        client.pump(lambda: client.done(sid))
        report = client.report(sid)
        report["body"] = report["body"][:20000]
        report["headers"] = len(report["headers"])
        return report

    if args.sensitive:
        client.conn.config.validate_outbound_headers = False
        client.conn.config.normalize_outbound_headers = False
        bad = [("x-cr", "a\rb"), ("x-lf", "a\nb"), ("x-nul", "a\0b"), ("x-ctl", "a\x01b"), ("x-lead", " a"),
               ("x-trail", "a "), ("X-Upper", "v"), ("x-kept", "a\tb")]
        return {name: run("/seen", [("x-f-0", "v"), (name, value)]) for name, value in bad}
    if args.path != "/":
        return run(args.path, [])
    return run("/seen", [(f"x-f-{i}", "v") for i in range(args.size)])


def oversized(client, args):
    """One field of --size bytes (never indexed with --sensitive) on one of
    two streams opened together, then a third stream on the same
    connection: its header table must still agree with ours."""
    value = "b" * args.size
    field = hpack.NeverIndexedHeaderTuple("x-huge", value) if args.sensitive else ("x-huge", value)
    normal = client.request("GET", "/hello", [("x-kind", "before")])
    huge = client.request("GET", "/seen", [field])
    open_ = client.pump(lambda: client.done(normal) and client.done(huge))
    result = {"normal": client.report(normal), "huge": client.report(huge), "open": open_}
    if open_:
        after = client.request("GET", "/hello", [("x-kind", "after")])
        result["open"] = client.pump(lambda: client.done(after))
        result["after"] = client.report(after)
    result["huge"]["body"] = result["huge"]["body"][:200]
    return result


def flood(client, args):
    """HEADERS without END_HEADERS, then CONTINUATION frames of 1 KiB that
    never end the block, up to --size bytes: reports how much went out
    before the proxy ended the connection, and the GOAWAY it sent."""
    sid = client.conn.get_next_available_stream_id()
    block = hpack.Encoder().encode([(":method", "GET"), (":scheme", "https"),
                                    (":authority", client.authority), (":path", "/hello")])

    def frame(kind, flags, payload):
        return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + sid.to_bytes(4, "big") + payload

    sent = 0
    try:
        client.sock.sendall(frame(1, 0, block))
        piece = frame(9, 0, b"\x00" * 1024)  # an empty literal field each time
        while sent < args.size:
            client.sock.sendall(piece)
            sent += len(piece)
    except OSError:
        pass
    goaway = None
    client.sock.settimeout(10)
    try:
        while True:
            data = client.sock.recv(65536)
            if not data:
                break
            for event in client.conn.receive_data(data):
                if isinstance(event, h2.events.ConnectionTerminated):
                    goaway = int(event.error_code)
    except (OSError, h2.exceptions.ProtocolError):
        pass
    return {"sent": sent, "goaway": goaway}


def split(client, args):
    """GET /hello whose header block is cut into HEADERS and --size
    CONTINUATION frames; reports the answer, or none when the connection
    ended instead."""
    sid = client.conn.get_next_available_stream_id()
    client.conn.send_headers(sid, [(":method", "GET"), (":scheme", client.scheme), (":authority", client.authority),
                                   (":path", "/hello"), *[(f"x-part-{i}", "p" * 40) for i in range(24)]],
                             end_stream=True)
    client.streams[sid] = {"status": None, "headers": [], "body": b"", "trailers": [], "ended": False, "reset": None}
    data = client.conn.data_to_send()
    # h2 wrote the block as one HEADERS frame (END_STREAM, END_HEADERS).
    length, kind, flags = int.from_bytes(data[:3], "big"), data[3], data[4]
    assert kind == 1 and flags == 0x5 and len(data) == 9 + length
    block = data[9:]
    count = args.size + 1
    pieces = [block[i * len(block) // count:(i + 1) * len(block) // count] for i in range(count)]

    def frame(kind, flags, payload):
        return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + sid.to_bytes(4, "big") + payload

    out = frame(1, 0x1, pieces[0])
    for i, piece in enumerate(pieces[1:]):
        out += frame(9, 0x4 if i == count - 2 else 0, piece)
    client.sock.sendall(out)
    try:
        open_ = client.pump(lambda: client.done(sid))
    except (OSError, h2.exceptions.ProtocolError):
        open_ = False
    return {"split": client.report(sid), "open": open_}


def stall(client, args):
    """A large answer whose window is never given back: reads for a while
    without acknowledging anything, then reports."""
    sid = client.request("GET", "/big/50000000")
    deadline = time.monotonic() + 1.5
    client.sock.settimeout(0.2)
    while time.monotonic() < deadline:
        try:
            data = client.sock.recv(65536)
        except (socket.timeout, TimeoutError):
            continue
        if not data:
            break
        for event in client.conn.receive_data(data):
            if isinstance(event, h2.events.DataReceived):
                client.streams[sid]["body"] += event.data  # not acknowledged
            elif not isinstance(event, h2.events.DataReceived):
                client.handle(event)
        client.flush()
    return {"received": len(client.streams[sid]["body"])}


def hold(client, args):
    """--size GETs of --paths (one path) at once on one connection, once the
    proxy's settings came; no window is given back at first. Once every
    answer's head came and the connection's window is used up, a file "held"
    in --signal-dir tells the test, which makes "go" there: then every answer
    is read to its end."""
    settings = {"seen": False}
    original = client.handle

    def handle(event):
        if isinstance(event, h2.events.RemoteSettingsChanged):
            settings["seen"] = True
        original(event)

    client.handle = handle
    client.pump(lambda: settings["seen"])
    sids = [client.request("GET", args.paths) for _ in range(args.size)]
    received = 0
    # Nothing more can come then: the proxy sends no more than the window
    # the client opened (the connection's first 65535 bytes). Not a pause
    # in the frames, which a loaded machine makes at any time. The bound
    # only ends a failing run.
    client.sock.settimeout(60)
    while received < 65535 or any(client.streams[sid]["status"] is None for sid in sids):
        try:
            data = client.sock.recv(65536)
        except (socket.timeout, TimeoutError):
            break
        if not data:
            break
        for event in client.conn.receive_data(data):
            if isinstance(event, h2.events.DataReceived):
                client.streams[event.stream_id]["body"] += event.data  # not acknowledged
                received += event.flow_controlled_length
            else:
                handle(event)
        client.flush()
    with open(args.signal_dir + "/held", "w") as f:
        f.write(str(received))
    # The test says "go" once every stream began, which takes long on a
    # loaded machine; the bound only ends a run whose test is gone.
    deadline = time.monotonic() + 200
    while not os.path.exists(args.signal_dir + "/go") and time.monotonic() < deadline:
        time.sleep(0.05)
    client.sock.settimeout(60)
    # What came unacknowledged is given back now, the rest as it comes.
    for sid in sids:
        if client.streams[sid]["body"]:
            client.conn.acknowledge_received_data(len(client.streams[sid]["body"]), sid)
    client.flush()
    client.pump(lambda: all(client.done(sid) for sid in sids))
    sizes = [len(client.streams[sid]["body"]) for sid in sids]
    return {"held_received": received, "streams": len(sids), "ended": sum(client.streams[sid]["ended"] for sid in sids),
            "statuses": sorted({client.streams[sid]["status"] for sid in sids}, key=str),
            "smallest": min(sizes), "largest": max(sizes)}


def bypass(client, args):
    """--size GETs of --paths whose streams' windows are never given back
    (the connection's is), then one GET of /big/2000000 read as it comes:
    reports what that one got."""
    sids = set(client.request("GET", args.paths) for _ in range(args.size))

    def read(until, seconds):
        client.sock.settimeout(seconds)
        try:
            while not until():
                data = client.sock.recv(65536)
                if not data:
                    return
                for event in client.conn.receive_data(data):
                    if isinstance(event, h2.events.DataReceived) and event.stream_id in sids:
                        if event.flow_controlled_length:
                            client.conn.increment_flow_control_window(event.flow_controlled_length)
                    else:
                        client.handle(event)
                client.flush()
        except (socket.timeout, TimeoutError):
            pass

    read(lambda: False, 1.0)  # the unread streams' answers fill what the proxy holds
    sid = client.request("GET", "/big/2000000")
    began = time.monotonic()
    read(lambda: client.done(sid), 20)
    report = client.report(sid)
    return {"ended": report["ended"], "status": report["status"], "size": len(client.streams[sid]["body"]),
            "seconds": round(time.monotonic() - began, 2)}


def turns(client, args):
    """Streams one after another on one connection, each unlike the one
    before: an upload with trailers, a GET with split cookies, a GET whose
    head is too large, a plain GET."""
    result = {}
    sid = client.request("POST", "/echo", [("x-turn", "1")], end_stream=False)
    client.conn.send_data(sid, b"body of one")
    client.conn.send_headers(sid, [("x-checksum", "1")], end_stream=True)
    client.flush()
    client.pump(lambda: client.done(sid))
    result["upload"] = client.report(sid)
    turns = [("cookies", [("x-turn", "2"), ("cookie", "a=1"), ("cookie", "b=2")]),
             ("large", [("x-turn", "3"), *[(f"x-big-{i}", "b" * 30000) for i in range(3)]]),
             ("plain", [("x-turn", "4")])]
    for name, fields in turns:
        sid = client.request("GET", "/seen?turn=" + name, fields)
        client.pump(lambda: client.done(sid))
        result[name] = client.report(sid)
    return result


def series(client, args):
    """Streams one after another on one connection: GET /hello (its server
    connection is made for it), then uploads with and without a length and
    trailers, answers with and without a length and trailers, a HEAD, an
    interim answer, a 204, a large answer, a stream the server resets and a
    last GET. {name: what it got}."""
    steps = [("first", "GET", "/hello", [], None, None),
             ("chunked", "POST", "/mirror", [("x-step", "chunked")], b"abc", [("x-checksum", "42")]),
             ("length", "POST", "/mirror?length", [("content-length", "3")], b"xyz", [("x-checksum", "7")]),
             ("trailers", "GET", "/trailers", [("cookie", "a=1"), ("cookie", "b=2")], None, None),
             ("head", "HEAD", "/fields/2", [], None, None),
             ("early", "GET", "/early", [], None, None),
             ("nocontent", "GET", "/no-content", [], None, None),
             ("big", "GET", "/big/300000", [], None, None),
             ("reset", "GET", "/reset", [], None, None),
             ("last", "GET", "/seen", [("x-step", "last")], None, None)]
    result = {}
    for name, method, path, fields, body, trailers in steps:
        sid = client.request(method, path, fields, end_stream=body is None)
        if body is not None:
            client.conn.send_data(sid, body, end_stream=not trailers)
            if trailers:
                client.conn.send_headers(sid, trailers, end_stream=True)
            client.flush()
        client.pump(lambda: client.done(sid))
        result[name] = client.report(sid)
    return result


def lengths(client, sids):
    return {path: [client.streams[sid]["status"], len(client.streams[sid]["body"]), client.streams[sid]["reset"]]
            for path, sid in sids.items()}


def bursts(client, args):
    """The GETs of --paths at once, twice on one connection, each burst
    followed by GET /peak: reports [status, body length, reset] per path and
    what /peak answered after each."""
    result = {}
    for name in ("first", "second"):
        sids = {path: client.request("GET", path) for path in args.paths.split(",")}
        client.pump(lambda: all(client.done(sid) for sid in sids.values()))
        result[name] = lengths(client, sids)
        peak = client.request("GET", "/peak?" + name)
        client.pump(lambda: client.done(peak))
        result[name + "_peak"] = json.loads(client.streams[peak]["body"] or b"null")
    return result


def sink(client, args):
    """POSTs --size bytes to /sink as fast as the window allows. When no
    window came for a second (stalled), notes how much went out, then either
    resets the stream (--cancel) or asks for /release and sends the rest."""
    sid = client.request("POST", "/sink", end_stream=False)
    result = {"stalled": False}
    sent = 0
    client.sock.settimeout(1)
    while sent < args.size:
        went = client.send_window(sid, args.size - sent)
        if went:
            sent += went
            continue
        try:
            data = client.sock.recv(65536)
        except (socket.timeout, TimeoutError):
            if result["stalled"]:
                result.update(error="no window after the release", sent=sent)
                return result
            result["stalled"] = True
            result["sent_at_stall"] = sent
            if args.cancel:
                client.conn.reset_stream(sid, error_code=h2.errors.ErrorCodes.CANCEL)
                client.streams[sid]["reset"] = int(h2.errors.ErrorCodes.CANCEL)
                client.flush()
                other = client.request("GET", "/hello")
                client.sock.settimeout(20)
                client.pump(lambda: client.done(other))
                result["other"] = client.report(other)
                return result
            release = client.request("GET", "/release")
            # The window comes back through the proxy and the server, which
            # under load take far more than the second that told the stall.
            client.sock.settimeout(30)
            continue
        if not data:
            break
        for event in client.conn.receive_data(data):
            client.handle(event)
        client.flush()
    result["sent"] = sent
    client.conn.end_stream(sid)
    client.flush()
    client.sock.settimeout(60)
    if result["stalled"]:
        client.pump(lambda: client.done(release))
        result["release"] = client.report(release)
    client.pump(lambda: client.done(sid))
    result["sink"] = client.report(sid)
    return result


def goaway(client, args):
    """A download and an upload under way, then a GOAWAY of ours (written by
    hand: the library sends nothing after it), then the rest of the upload:
    reports both streams and how the connection ended."""
    big = client.request("GET", "/big/2000000")
    upload = client.request("POST", "/echo", end_stream=False)
    client.conn.send_data(upload, b"before the goaway, ")
    client.flush()
    client.pump(lambda: len(client.streams[big]["body"]) > 0 or client.done(big))
    client.sock.sendall(b"\x00\x00\x08\x07\x00\x00\x00\x00\x00" + bytes(8))  # last stream 0, NO_ERROR
    client.conn.send_data(upload, b"after it", end_stream=True)
    client.flush()
    client.pump(lambda: client.done(big) and client.done(upload))
    result = {"big": [client.streams[big]["status"], len(client.streams[big]["body"]), client.streams[big]["reset"]],
              "upload": client.report(upload), "goaway": None}
    # Nothing more is open: the proxy should end the connection.
    client.sock.settimeout(10)
    try:
        while True:
            data = client.sock.recv(65536)
            if not data:
                result["closed"] = True
                break
            for event in client.conn.receive_data(data):
                if isinstance(event, h2.events.ConnectionTerminated):
                    result["goaway"] = int(event.error_code)
    except (socket.timeout, TimeoutError):
        result["closed"] = False
    except (OSError, h2.exceptions.ProtocolError) as e:
        result["closed"] = "error: " + str(e)
    return result


def keepalive(client, args):
    """GET --path, whose answer comes late, answering whatever comes
    meanwhile; then, --pause milliseconds later, the origin's /pings and
    /accepted on the same connection. Reports the answer, the PINGs that
    came, and those two bodies."""
    sid = client.request("GET", args.path)
    client.pump(lambda: client.done(sid))
    result = {"answer": client.report(sid), "pings": client.pings}
    time.sleep(args.pause / 1000)
    for path in ("/pings", "/accepted"):
        try:
            asked = client.request("GET", path)
        except h2.exceptions.ProtocolError:  # the proxy ended the connection
            result[path] = None
            continue
        client.pump(lambda: client.done(asked))
        result[path] = client.report(asked)["body"]
    return result


def silent(client, args):
    """GET --paths (one path; nothing without), then silence: what the
    proxy sends is read and never answered until it ends the connection.
    Reports the PINGs and the GOAWAY that came, whether it ended, and
    whether its TLS ended with close_notify."""
    if args.paths:
        client.request("GET", args.paths)
    received = b""
    closed = False
    close_notify = None
    if isinstance(client.sock, ssl.SSLSocket):
        client.sock.suppress_ragged_eofs = False  # an end without close_notify raises
    client.sock.settimeout(20)
    try:
        while True:
            data = client.sock.recv(65536)
            if not data:
                closed = True
                close_notify = isinstance(client.sock, ssl.SSLSocket)
                break
            received += data
    except (socket.timeout, TimeoutError):
        pass
    except ssl.SSLEOFError:
        closed, close_notify = True, False
    except OSError:
        closed = True
    pings, goaway = 0, None
    for event in client.conn.receive_data(received):  # its answers are never sent
        if isinstance(event, h2.events.PingReceived):
            pings += 1
        elif isinstance(event, h2.events.ConnectionTerminated):
            goaway = int(event.error_code)
    return {"pings": pings, "goaway": goaway, "closed": closed, "closeNotify": close_notify}


def settings(client, args):
    """The proxy's first SETTINGS as {code: value}; then a WebSocket asked
    for by extended CONNECT anyway (RFC 8441): reports how that stream
    ended."""
    got = {}

    def take(event):
        if isinstance(event, h2.events.RemoteSettingsChanged):
            for code, change in event.changed_settings.items():
                got[int(code)] = change.new_value

    while not got:
        data = client.sock.recv(65536)
        if not data:
            break
        for event in client.conn.receive_data(data):
            take(event)
            client.handle(event)
        client.flush()
    client.conn.config.validate_outbound_headers = False
    sid = client.request("CONNECT", "/ws", [(":protocol", "websocket"), ("sec-websocket-version", "13")])
    open_ = client.pump(lambda: client.done(sid))
    return {"settings": {str(k): v for k, v in got.items()}, "connect": client.report(sid), "open": open_}


def websocket(args):
    """A WebSocket as an h2 client opens one: offered h2 without extended
    CONNECT (RFC 8441), it makes a connection of its own offering only
    HTTP/1.1 and upgrades there. Sends "hello" and reports the echo."""
    first = tunnel(args.proxy, args.host, args.port, args.cafile, ["h2", "http/1.1"])
    client = Client(first, f"{args.host}:{args.port}")
    offered = {}
    while not offered:
        data = first.recv(65536)
        if not data:
            break
        for event in client.conn.receive_data(data):
            if isinstance(event, h2.events.RemoteSettingsChanged):
                offered = {int(code): change.new_value for code, change in event.changed_settings.items()}
    first.close()
    if offered.get(8):
        return {"first_alpn": "h2", "extended_connect": True}
    sock = tunnel(args.proxy, args.host, args.port, args.cafile, ["http/1.1"])
    sock.sendall((f"GET /ws HTTP/1.1\r\nHost: {args.host}:{args.port}\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        piece = sock.recv(4096)
        if not piece:
            break
        answer += piece
    head, _, rest = answer.partition(b"\r\n\r\n")
    result = {"first_alpn": "h2", "extended_connect": False, "alpn": sock.selected_alpn_protocol(),
              "status": head.split(b"\r\n")[0].decode(errors="replace")}
    mask = b"\x01\x02\x03\x04"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"hello"))
    sock.sendall(b"\x81\x85" + mask + payload)
    while len(rest) < 2 or len(rest) < 2 + (rest[1] & 0x7F):
        piece = sock.recv(4096)
        if not piece:
            break
        rest += piece
    result["echo"] = rest[2:2 + (rest[1] & 0x7F)].decode(errors="replace") if len(rest) >= 2 else None
    sock.sendall(b"\x88\x82" + mask + bytes(b ^ mask[i] for i, b in enumerate(b"\x03\xe8")))
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass
    sock.close()
    return result


def slowread(client, args):
    """GET --path with a window for all of it, read slowly, nothing sent back
    but the answers to what was read (no WINDOW_UPDATE): a PING waits behind
    the data. Reports the body's length, whether it ended, the GOAWAY."""
    client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    client.conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: (1 << 31) - 1})
    client.conn.increment_flow_control_window((1 << 31) - 1 - 65535)
    sid = client.request("GET", args.path)
    length, ended, goaway = 0, False, None
    client.sock.settimeout(20)
    while not ended and goaway is None:
        data = client.sock.recv(65536)
        if not data:
            break
        for event in client.conn.receive_data(data):
            if isinstance(event, h2.events.DataReceived) and event.stream_id == sid:
                length += len(event.data)
            elif isinstance(event, h2.events.StreamEnded) and event.stream_id == sid:
                ended = True
            elif isinstance(event, h2.events.ConnectionTerminated):
                goaway = int(event.error_code)
        client.flush()
        time.sleep(0.05)
    return {"length": length, "ended": ended, "goaway": goaway}


SCENARIOS = {"pair": pair, "turns": turns, "series": series, "upload": upload, "post": post, "cancel": cancel, "paths": paths, "later": later,
             "headers": headers, "counted": counted, "stall": stall,
             "oversized": oversized, "flood": flood, "split": split,
             "bursts": bursts, "sink": sink, "goaway": goaway, "settings": settings, "hold": hold,
             "bypass": bypass, "keepalive": keepalive, "silent": silent, "slowread": slowread}
# Scenarios that make their own connections.
OWN_CONNECTIONS = {"websocket": websocket}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--proxy", type=int, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="localhost")
    parser.add_argument("--cafile")
    parser.add_argument("--paths", default="")
    parser.add_argument("--cancel", default="")
    parser.add_argument("--reset-code", type=int, default=int(h2.errors.ErrorCodes.CANCEL))
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--delay", type=int, default=0, help="pair: ms before the reset")
    parser.add_argument("--sensitive", action="store_true")
    parser.add_argument("--path", default="/")
    parser.add_argument("--pause", type=int, default=0)
    parser.add_argument("--body", default="")
    parser.add_argument("--length", action="store_true")
    parser.add_argument("--trailers", action="store_true")
    parser.add_argument("--open", action="store_true")
    parser.add_argument("--warm", action="store_true", help="post: a GET /hello first on the connection")
    parser.add_argument("--signal-dir", default="")
    parser.add_argument("--direct", action="store_true",
                        help="h2c to the proxy's listener itself, asking for http URLs")
    parser.add_argument("scenario", choices=sorted([*SCENARIOS, *OWN_CONNECTIONS]))
    args = parser.parse_args()
    if args.scenario in OWN_CONNECTIONS:
        json.dump(OWN_CONNECTIONS[args.scenario](args), sys.stdout)
        return
    if args.direct:
        sock = socket.create_connection(("127.0.0.1", args.proxy), timeout=20)
        client = Client(sock, f"{args.host}:{args.port}", scheme="http")
    else:
        sock = tunnel(args.proxy, args.host, args.port, args.cafile)
        client = Client(sock, f"{args.host}:{args.port}")
    result = SCENARIOS[args.scenario](client, args)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
