#!/usr/bin/env python3
"""An HTTP/2 origin for the proxy tests, on the h2 library: over TLS, or
with --plain as h2c (prior knowledge). Listens on 127.0.0.1 (port 0), prints
"port N" and serves until killed. Paths:
  /hello          "hello over h2"
  /gzip           "plain behind gzip", gzip-coded (Content-Encoding); with
                  ?length the body has a content-length
  /echo           the request body back; request trailers come back as
                  response trailers
  /seen           the request's header fields as JSON
  /trailers       a body, then trailers (grpc-status 0, grpc-message ok);
                  with ?length the body has a content-length
  /mirror         the request body back, its content-length as
                  x-request-length ("none" without), its trailers as
                  trailers (grpc-status 0 when it had none); with ?length
                  the body has a content-length
  /fields/N       an answer with N fields of its own besides content-type
  /big/N          N bytes, as the client's window allows
  /reset          headers, then RST_STREAM ENHANCE_YOUR_CALM
  /cancel         RST_STREAM CANCEL before any answer
  /refuse         RST_STREAM REFUSED_STREAM before any answer (the first
                  time: a later stream on the path is answered)
  /goaway         GOAWAY naming the stream before it as the last one; the
                  streams before it go on
  /goaways        how many GOAWAYs clients sent so far
  /accepted       how many connections were accepted so far (a query is
                  ignored: /accepted?1, /accepted?2 are streams of their own)
  /burst-goaway/N, /burst-refuse/N
                  the first N such streams of a connection are held, then
                  all cut at once: a GOAWAY that processed none of them, or
                  each refused (REFUSED_STREAM); later ones are answered as
                  /accepted is (a query is ignored)
  /peak           {"peak", "refused"}: the most streams open at once on one
                  connection, and how many were refused, since the last
                  /peak (a query is ignored)
  /resets         [[path, code], ...]: the RST_STREAMs clients sent; with
                  ?N once N came (or 50 s passed)
  /asked          [path, ...]: the requests that came so far, this one not
  /settings       {code: value}: the SETTINGS this connection's client sent
  /first          "answered first" as soon as the head came, the request's
                  body (if any) left unread
  /first-late     "answered first" 300 ms after the head came, the request's
                  body neither read nor its window given back
  /sink           counts the request body without giving its window back
                  until a /release (on any connection); answers the count
  /release        gives the sinks' window back; answers what they had then
  /later/MS       "later", MS milliseconds after the request came
  /trailers-later/MS
                  "before trailers" with its content-length at once, the
                  trailers (grpc-status 0) and the stream's end MS later
  /pings          how many PINGs (not their answers) clients sent so far
  /mute           never answered: the connection sends nothing more, and
                  reads what comes until its client ends it
  /ended?PATH     {"pings", "goaway", "closeNotify"} of the connection
                  that was asked PATH, once it ended: the PINGs it received,
                  the code of the GOAWAY it received (null without), whether
                  its TLS ended with close_notify (null in plain); null when
                  it did not end within 20 s
With --stall-handshake MS each connection's TLS handshake waits MS after its
ClientHello came. With --http1 it speaks HTTP/1.1 instead (ALPN http/1.1),
one answer a connection: /handshaken tells how many handshakes were done when
the connection was accepted, /asked as above, any other path "hello".
With --http1-after N the connections after the first N speak HTTP/1.1 as
with --http1. With --accept N the listener closes after N connections (later
ones are refused). --refuse-over-limit: a stream past --max-streams is
refused (REFUSED_STREAM), as a server does with the streams a client sent
before its SETTINGS came. --settings-after-requests N: the first
connection's SETTINGS go only once N requests came on it, a later one's once
its first came, as a slow server's may.
--h2-only: a ClientHello that does not offer h2 (ALPN) is refused with the
alert no_application_protocol, as servers that speak only HTTP/2 do;
/refused-hellos tells how many were. --h2-only-once refuses only the first
such ClientHello and then speaks both: h2 when it is offered, else HTTP/1.1
as with --http1 (a server that took only h2 for a while).
"""

import argparse
import gzip
import json
import socket
import ssl
import struct
import threading
import time

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.settings


REFUSED = threading.Event()
GOAWAYS = [0]
GOAWAYS_LOCK = threading.Lock()
ACCEPTED = [0]
HANDSHAKEN = [0]
SERVED = [0]  # HTTP/2 connections served
REFUSED_HELLOS = [0]
COUNT_LOCK = threading.Lock()
BURST_CUT = threading.Event()
PEAK = {"peak": 0, "refused": 0}
RESETS = []
ASKED = []
RELEASED = threading.Event()
SUNK = [0]
PINGS = [0]
ENDED = []  # {"paths", "pings", "goaway"} of each connection, as they end
ENDED_CHANGED = threading.Condition()
LOCK = threading.Lock()
# Told under LOCK when RESETS grows.
CHANGED = threading.Condition(LOCK)


class Connection:
    def __init__(self, sock, max_streams, refuse_over_limit=False, settings_after=0):
        self.sock = sock
        self.settings_after = settings_after  # requests that come before the SETTINGS go
        self.refuse_over_limit = refuse_over_limit
        self.peer_settings = {}
        self.withheld = {}  # /sink stream id -> bytes not given back yet
        self.conn = h2.connection.H2Connection(
            config=h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.max_streams = max_streams
        self.requests = {}
        self.pending = {}  # stream id -> [bytes left, trailers or None]
        self.held = []  # streams of a burst, until it is cut
        self.later = {}  # stream id -> when its answer goes
        self.late_trailers = set()  # of those, the ones whose body went already
        self.muted = False
        self.pings = 0
        self.goaway = None
        self.paths = []
        self.close_notify = None

    def flush(self):
        if len(self.paths) < self.settings_after:
            return
        data = self.conn.data_to_send()
        if data and not self.muted:
            self.sock.sendall(data)

    def serve(self):
        try:
            self.serve_until_closed()
        finally:
            with ENDED_CHANGED:
                ENDED.append({"paths": self.paths, "pings": self.pings, "goaway": self.goaway,
                              "closeNotify": self.close_notify})
                ENDED_CHANGED.notify_all()

    def serve_until_closed(self):
        tls = isinstance(self.sock, ssl.SSLSocket)
        if tls:
            self.sock.suppress_ragged_eofs = False  # an end without close_notify raises
        self.conn.initiate_connection()
        if self.max_streams:
            self.conn.update_settings({h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: self.max_streams})
        self.flush()
        while True:
            # A sink waits for a /release that may come on another connection,
            # a late answer for its time.
            wait = None
            if self.later:
                wait = max(0.0, min(self.later.values()) - time.monotonic())
            if self.withheld:
                wait = min(wait, 0.1) if wait is not None else 0.1
            self.sock.settimeout(wait)
            try:
                data = self.sock.recv(65536)
            except (socket.timeout, TimeoutError):
                data = None
            except ssl.SSLEOFError:
                self.close_notify = False
                return
            except OSError:
                return
            if data is not None and not data:
                if tls:
                    self.close_notify = True
                return
            for event in self.conn.receive_data(data or b""):
                self.handle(event)
            if RELEASED.is_set():
                for sid in list(self.withheld):
                    self.conn.acknowledge_received_data(self.withheld.pop(sid), sid)
            for sid, due in list(self.later.items()):
                if due <= time.monotonic():
                    del self.later[sid]
                    if sid in self.late_trailers:
                        self.late_trailers.discard(sid)
                        self.conn.send_headers(sid, [("grpc-status", "0")], end_stream=True)
                    else:
                        late = dict(self.requests.get(sid, {}).get("headers", [])).get(":path") == "/first-late"
                        self.respond(sid, b"answered first" if late else b"later")
            self.send_pending()
            self.flush()

    def handle(self, event):
        if isinstance(event, h2.events.RequestReceived):
            self.requests[event.stream_id] = {"headers": list(event.headers), "body": b"", "trailers": []}
            path = dict(event.headers)[":path"]
            self.paths.append(path)
            open_ = self.conn.open_inbound_streams
            with LOCK:
                if path != "/asked":
                    ASKED.append(path)
                if self.max_streams and self.refuse_over_limit and open_ > self.max_streams:
                    PEAK["refused"] += 1
                    self.conn.reset_stream(event.stream_id, error_code=h2.errors.ErrorCodes.REFUSED_STREAM)
                    del self.requests[event.stream_id]
                    return
                PEAK["peak"] = max(PEAK["peak"], open_)
            if path == "/sink":
                self.withheld[event.stream_id] = 0
                self.requests[event.stream_id]["received"] = 0
            if path == "/first-late":
                self.withheld[event.stream_id] = 0
                self.requests[event.stream_id]["received"] = 0
                self.later[event.stream_id] = time.monotonic() + 0.3
            if path == "/first":
                # Answered at once, the request's body left unread.
                self.respond(event.stream_id, b"answered first")
                self.requests[event.stream_id]["received"] = 0
        elif isinstance(event, h2.events.DataReceived):
            request = self.requests.get(event.stream_id)
            if request is None:
                self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif "received" in request:
                request["received"] += len(event.data)
                with LOCK:
                    SUNK[0] += len(event.data)
                if event.stream_id in self.withheld and not RELEASED.is_set():
                    self.withheld[event.stream_id] += event.flow_controlled_length
                else:
                    self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            else:
                request["body"] += event.data
                self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.RemoteSettingsChanged):
            for code, change in event.changed_settings.items():
                self.peer_settings[int(code)] = change.new_value
        elif isinstance(event, h2.events.TrailersReceived):
            self.requests[event.stream_id]["trailers"] = list(event.headers)
        elif isinstance(event, h2.events.StreamEnded):
            self.answer(event.stream_id)
        elif isinstance(event, h2.events.StreamReset):
            self.pending.pop(event.stream_id, None)
            if event.remote_reset and event.stream_id in self.requests:
                with CHANGED:
                    RESETS.append([dict(self.requests[event.stream_id]["headers"])[":path"], int(event.error_code)])
                    CHANGED.notify_all()
            if event.stream_id in self.withheld:
                self.conn.acknowledge_received_data(self.withheld.pop(event.stream_id), event.stream_id)
        elif isinstance(event, h2.events.ConnectionTerminated):
            self.goaway = int(event.error_code)
            with GOAWAYS_LOCK:
                GOAWAYS[0] += 1
        elif isinstance(event, h2.events.PingReceived):
            self.pings += 1
            with LOCK:
                PINGS[0] += 1

    def respond(self, sid, body, headers=(), trailers=None, status=200):
        """`body`: bytes, or a count of "y" bytes, made as the window lets
        them go (a 50 MB answer made whole, and copied again at each frame,
        kept its first bytes back for seconds on a loaded machine)."""
        self.conn.send_headers(sid, [(":status", str(status)), ("content-type", "text/plain"), *headers])
        self.pending[sid] = [body, trailers]

    def answer(self, sid):
        request = self.requests.get(sid)
        if request is None:  # refused
            return
        path = dict(request["headers"])[":path"]
        if path in ("/first", "/first-late"):
            return  # answered when its head came
        if path == "/hello":
            self.respond(sid, b"hello over h2", [("content-length", "13")])
        elif path in ("/gzip", "/gzip?length"):
            body = gzip.compress(b"plain behind gzip")
            fields = [("content-encoding", "gzip")]
            if path.endswith("?length"):
                fields.append(("content-length", str(len(body))))
            self.respond(sid, body, fields)
        elif path == "/echo":
            self.respond(sid, request["body"], trailers=request["trailers"] or None)
        elif path == "/seen":
            self.respond(sid, json.dumps(request["headers"]).encode())
        elif path in ("/trailers", "/trailers?length"):
            body = b"body before trailers"
            length = [("content-length", str(len(body)))] if path.endswith("?length") else []
            self.respond(sid, body, length, trailers=[("grpc-status", "0"), ("grpc-message", "ok")])
        elif path in ("/mirror", "/mirror?length"):
            body = request["body"]
            fields = [("x-request-length", dict(request["headers"]).get("content-length", "none"))]
            if path.endswith("?length"):
                fields.append(("content-length", str(len(body))))
            self.respond(sid, body, fields, trailers=request["trailers"] or [("grpc-status", "0")])
        elif path == "/early":
            # An interim answer first; the final one has no length.
            self.conn.send_headers(sid, [(":status", "103"), ("link", "</a.css>; rel=preload")])
            self.respond(sid, b"after early hints")
        elif path == "/headers-only":
            self.conn.send_headers(sid, [(":status", "200"), ("x-only", "1")], end_stream=True)
        elif path == "/no-content":
            self.conn.send_headers(sid, [(":status", "204")], end_stream=True)
        elif path.startswith("/fields/"):
            self.respond(sid, b"fields", [(f"x-f-{i}", "v") for i in range(int(path[8:]))])
        elif path.startswith("/big/"):
            self.respond(sid, int(path[5:]))
        elif path.startswith("/trailers-later/"):
            self.conn.send_headers(sid, [(":status", "200"), ("content-length", "15")])
            self.conn.send_data(sid, b"before trailers")
            self.late_trailers.add(sid)
            self.later[sid] = time.monotonic() + int(path[16:]) / 1000
        elif path.startswith("/later/"):
            self.later[sid] = time.monotonic() + int(path[7:]) / 1000
        elif path == "/pings":
            with LOCK:
                self.respond(sid, str(PINGS[0]).encode())
        elif path == "/mute":
            self.muted = True
        elif path.startswith("/ended?"):
            asked = path[len("/ended?"):]

            def record():
                return next(({key: e[key] for key in ("pings", "goaway", "closeNotify")}
                             for e in ENDED if asked in e["paths"]), None)

            with ENDED_CHANGED:
                ENDED_CHANGED.wait_for(record, timeout=20)
                self.respond(sid, json.dumps(record()).encode())
        elif path == "/reset":
            self.conn.send_headers(sid, [(":status", "200")])
            self.conn.reset_stream(sid, error_code=h2.errors.ErrorCodes.ENHANCE_YOUR_CALM)
        elif path == "/refused-hellos":
            with COUNT_LOCK:
                self.respond(sid, str(REFUSED_HELLOS[0]).encode())
        elif path == "/goaways":
            with GOAWAYS_LOCK:
                self.respond(sid, str(GOAWAYS[0]).encode())
        elif path.split("?")[0] == "/accepted" or (path.startswith("/burst-") and BURST_CUT.is_set()):
            self.respond(sid, str(ACCEPTED[0]).encode())
        elif path.startswith("/burst-"):
            self.held.append(sid)
            if len(self.held) < int(path.split("?")[0].split("/")[2]):
                return
            BURST_CUT.set()
            if path.startswith("/burst-goaway/"):
                self.flush()
                self.sock.sendall(struct.pack(">I", 8)[1:] + bytes([7, 0]) + struct.pack(">III", 0, 0, 0))
            else:
                for held in self.held:
                    self.conn.reset_stream(held, error_code=h2.errors.ErrorCodes.REFUSED_STREAM)
        elif path.split("?")[0] == "/peak":
            with LOCK:
                self.respond(sid, json.dumps(PEAK).encode())
                PEAK.update(peak=0, refused=0)
        elif path.split("?")[0] == "/resets":
            # A reset reaches the server a while after the client's answers:
            # the test asks for the count it expects instead of polling.
            wanted = int(path.split("?")[1]) if "?" in path else 0
            with CHANGED:
                CHANGED.wait_for(lambda: len(RESETS) >= wanted, timeout=50)
                self.respond(sid, json.dumps(RESETS).encode())
        elif path == "/asked":
            with LOCK:
                self.respond(sid, json.dumps(ASKED).encode())
        elif path == "/settings":
            self.respond(sid, json.dumps(self.peer_settings).encode())
        elif path == "/sink":
            self.withheld.pop(sid, None)
            self.respond(sid, str(request["received"]).encode())
        elif path == "/release":
            with LOCK:
                self.respond(sid, str(SUNK[0]).encode())
            RELEASED.set()
        elif path == "/cancel":
            self.conn.reset_stream(sid, error_code=h2.errors.ErrorCodes.CANCEL)
        elif path == "/refuse" and not REFUSED.is_set():
            REFUSED.set()
            self.conn.reset_stream(sid, error_code=h2.errors.ErrorCodes.REFUSED_STREAM)
        elif path == "/refuse":
            self.respond(sid, b"answered the second time")
        elif path == "/goaway":
            # Written by hand: the library would refuse to finish the
            # streams before it once it sent a GOAWAY of its own.
            self.flush()
            self.sock.sendall(struct.pack(">I", 8)[1:] + bytes([7, 0]) + struct.pack(">III", 0, max(sid - 2, 0), 0))
        else:
            self.respond(sid, b"", status=404)

    def send_pending(self):
        for sid in list(self.pending):
            body, trailers = self.pending[sid]
            while body:
                window = min(self.conn.local_flow_control_window(sid), self.conn.max_outbound_frame_size)
                if window <= 0:
                    break
                if isinstance(body, int):
                    self.conn.send_data(sid, b"y" * min(window, body))
                    body -= min(window, body)
                else:
                    self.conn.send_data(sid, body[:window])
                    body = body[window:]
            if body:
                self.pending[sid][0] = body
                continue
            del self.pending[sid]
            if trailers:
                self.conn.send_headers(sid, trailers, end_stream=True)
            else:
                self.conn.end_stream(sid)


def serve_http1(sock, handshaken):
    """One request, answered with Connection: close."""
    head = b""
    while b"\r\n\r\n" not in head:
        piece = sock.recv(65536)
        if not piece:
            return
        head += piece
    path = head.split(b" ")[1].decode()
    with LOCK:
        if path == "/asked":
            body = json.dumps(ASKED).encode()
        else:
            ASKED.append(path)
            body = str(handshaken).encode() if path.split("?")[0] == "/handshaken" else b"hello"
    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                 + str(len(body)).encode() + b"\r\n\r\n" + body)
    sock.close()


def offered_protocols(hello):
    """The ALPN protocols a ClientHello record offers (None without ALPN)."""
    body = hello[5 + 4:]  # past the record and handshake headers
    at = 2 + 32
    at += 1 + body[at]  # session id
    at += 2 + struct.unpack(">H", body[at:at + 2])[0]  # cipher suites
    at += 1 + body[at]  # compression methods
    end = at + 2 + struct.unpack(">H", body[at:at + 2])[0]
    at += 2
    while at + 4 <= end:
        kind, length = struct.unpack(">HH", body[at:at + 4])
        data = body[at + 4:at + 4 + length]
        at += 4 + length
        if kind == 16:
            protocols, i = [], 2
            while i < len(data):
                protocols.append(data[i + 1:i + 1 + data[i]])
                i += 1 + data[i]
            return protocols
    return None


def refused_without_h2(raw):
    """Reads the ClientHello when it does not offer h2, answers it with the
    alert no_application_protocol and closes; False (nothing read) else."""
    hello = b""
    while len(hello) < 5 or len(hello) < 5 + struct.unpack(">H", hello[3:5])[0]:
        more = raw.recv(65536, socket.MSG_PEEK)
        if not more:
            return False
        if len(more) == len(hello):
            time.sleep(0.01)  # the rest of the record is on its way
        hello = more
    try:
        protocols = offered_protocols(hello) or []
    except (IndexError, struct.error):
        return False
    if b"h2" in protocols:
        return False
    raw.recv(len(hello))
    with COUNT_LOCK:
        REFUSED_HELLOS[0] += 1
    raw.sendall(bytes([21, 3, 3, 0, 2, 2, 120]))
    raw.shutdown(socket.SHUT_WR)
    raw.settimeout(5)
    while raw.recv(65536):
        pass
    return True


def handshake_and_serve(raw, context, args, handshaken):
    sock = raw
    if context:
        try:
            if (args.h2_only or (args.h2_only_once and not REFUSED_HELLOS[0])) and refused_without_h2(raw):
                raw.close()
                return
            if args.stall_handshake:
                raw.recv(1, socket.MSG_PEEK)  # the ClientHello came
                time.sleep(args.stall_handshake / 1000)
            sock = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            return
        with COUNT_LOCK:
            HANDSHAKEN[0] += 1
    if args.http1 or (context and sock.selected_alpn_protocol() == "http/1.1"):
        try:
            serve_http1(sock, handshaken)
        except OSError:
            pass
        return
    with COUNT_LOCK:
        SERVED[0] += 1
        first = SERVED[0] == 1
    settings_after = args.settings_after_requests if first else min(args.settings_after_requests, 1)
    Connection(sock, args.max_streams, args.refuse_over_limit, settings_after).serve()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--max-streams", type=int, default=0)
    parser.add_argument("--stall-handshake", type=int, default=0)
    parser.add_argument("--http1", action="store_true")
    parser.add_argument("--refuse-over-limit", action="store_true")
    parser.add_argument("--settings-after-requests", type=int, default=0)
    parser.add_argument("--h2-only", action="store_true")
    parser.add_argument("--h2-only-once", action="store_true")
    parser.add_argument("--accept", type=int, default=0)
    parser.add_argument("--http1-after", type=int, default=0)
    args = parser.parse_args()
    context = None
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.set_alpn_protocols(["http/1.1"] if args.http1 else ["h2", "http/1.1"] if args.h2_only_once else ["h2"])
    # The server that changed its mind: HTTP/1.1 past the first connections.
    later_context, later_args = context, args
    if args.http1_after and context:
        later_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        later_context.load_cert_chain(args.cert, args.key)
        later_context.set_alpn_protocols(["http/1.1"])
        later_args = argparse.Namespace(**{**vars(args), "http1": True})
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("port", listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        ACCEPTED[0] += 1
        with COUNT_LOCK:
            handshaken = HANDSHAKEN[0]
        # Each handshake on its own thread: one that stalls holds no other.
        changed = args.http1_after and ACCEPTED[0] > args.http1_after
        threading.Thread(target=handshake_and_serve,
                         args=(raw, later_context if changed else context, later_args if changed else args, handshaken),
                         daemon=True).start()
        if args.accept and ACCEPTED[0] >= args.accept:
            listener.close()
            threading.Event().wait()


if __name__ == "__main__":
    main()
