#!/usr/bin/env python3
"""One download over one HTTP/2 stream (h2c, prior knowledge) by a reader
slower than the server: it takes at most 64 KiB a turn, pauses after each
MiB, and gives the window back only for what it took. Prints one JSON line:
requests, bytes, seconds, mb_per_s, errors.

  h2-slow-reader.py HOST PORT AUTHORITY PATH [--pause-ms N]
"""

import argparse
import json
import socket
import time

import h2.config
import h2.connection
import h2.events
import h2.settings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("authority")
    parser.add_argument("path")
    parser.add_argument("--pause-ms", type=float, default=5.0)
    args = parser.parse_args()

    sock = socket.create_connection((args.host, args.port))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    # Windows large enough that the reader, not the window, sets the pace.
    conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 1 << 20})
    conn.increment_flow_control_window(1 << 24)
    stream = conn.get_next_available_stream_id()
    conn.send_headers(stream, [(":method", "GET"), (":scheme", "http"), (":authority", args.authority),
                               (":path", args.path)], end_stream=True)
    sock.sendall(conn.data_to_send())
    received, ended, failed, paused = 0, False, False, 0
    start = time.monotonic()
    while not ended and not failed:
        data = sock.recv(64 * 1024)
        if not data:
            failed = True
            break
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.DataReceived):
                received += len(event.data)
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                ended = True
            elif isinstance(event, (h2.events.StreamReset, h2.events.ConnectionTerminated)):
                failed = True
        sock.sendall(conn.data_to_send())
        if received - paused >= 1 << 20:
            paused = received
            time.sleep(args.pause_ms / 1000)
    seconds = time.monotonic() - start
    print(json.dumps({"requests": 1, "bytes": received, "seconds": round(seconds, 3),
                      "mb_per_s": round(received / 1e6 / seconds, 1) if seconds else 0,
                      "errors": int(failed or not ended)}))


if __name__ == "__main__":
    main()
